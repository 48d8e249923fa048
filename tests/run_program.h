// Runs the built program in a scratch folder and collects what it shows.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pelmoran::test {

struct Outcome {
  int status;
  std::string out;  // standard output
  std::string err;  // standard error
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void spit(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary);
  f << text;
}

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("pelmoran_" + name + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& f) const { return path_ / f; }
  bool has(const std::string& f) const { return std::filesystem::exists(path_ / f); }

 private:
  std::filesystem::path path_;
};

// `args` is passed through the shell as written (quote where needed).
// `env`: assignments put before the command ("NAME=value "), or "".
inline Outcome run_pelmoran(const ScratchDir& dir, const std::string& args,
                            const char* exe = PELMORAN_EXE, const char* env = "") {
  const std::string cmd = "cd '" + dir.path().string() + "' && " + env + "'" + exe + "' " + args +
                          " >stdout.txt 2>stderr.txt </dev/null";
  const int raw = std::system(cmd.c_str());
  Outcome o{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "stdout.txt"),
            slurp(dir / "stderr.txt")};
  std::filesystem::remove(dir / "stdout.txt");
  std::filesystem::remove(dir / "stderr.txt");
  return o;
}

}  // namespace pelmoran::test
