// The whole program on an arbitrary problem file, run in a scratch folder
// of its own. Problems whose control values make a run slow (many items,
// records, dimensions or cycles) are passed over: they add time, not paths.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/driver.h"
#include "input/problem.h"
#include "run/run_files.h"
#include "run/run_state.h"

namespace {

bool quick_to_run(const std::string& text) {
  using namespace pelmoran;
  RunState S;
  RunFiles F;
  F.DEF = fmt::input_from_string("T.DEF", text);
  try {
    read_control(S, F);
  } catch (...) {
    return true;  // it stops at the control record
  }
  return S.N <= 40 && S.T <= 8 && S.H <= 8 && S.NOR <= 60 && S.NIT <= 3;
}

std::filesystem::path scratch;

void enter_scratch_folder() {
  if (!scratch.empty()) return;
  std::string dir = (std::filesystem::temp_directory_path() / "pelmoran_fuzz_XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr || ::chdir(dir.c_str()) != 0) std::abort();
  scratch = dir;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!quick_to_run(text)) return 0;
  enter_scratch_folder();
  std::FILE* f = std::fopen("T.DEF", "wb");
  if (f == nullptr) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  char program[] = "pelmoran";
  char base[] = "T";
  char* argv[] = {program, base, nullptr};
  pelmoran::run_program(2, argv);
  return 0;
}
