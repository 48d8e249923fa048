// The channels of a run for writers that take RunFiles: the output file,
// the parameter file and the screen go to files in a scratch folder, read
// back as records once the channels are closed.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/run_files.h"
#include "format/channel.h"
#include "run_program.h"

namespace pelmoran::test {

// Splits a file's text at its record ends ("\r\n" in files, "\n" on the
// screen); text after the last record end is returned as a final record.
inline std::vector<std::string> records_of(const std::string& text,
                                           const std::string& end = "\r\n") {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t at = text.find(end, from);
    if (at == std::string::npos) {
      out.push_back(text.substr(from));
      break;
    }
    out.push_back(text.substr(from, at - from));
    from = at + end.size();
  }
  return out;
}

class CapturedFiles {
 public:
  explicit CapturedFiles(const std::string& name) : dir_(name) {
    F.OUT.open((dir_ / "T.OUT").string());
    F.PRM.open((dir_ / "T.PRM").string());
    screen_ = std::fopen((dir_ / "screen.txt").string().c_str(), "wb");
    F.screen = fmt::Screen(screen_);
  }
  ~CapturedFiles() { close(); }
  CapturedFiles(const CapturedFiles&) = delete;
  CapturedFiles& operator=(const CapturedFiles&) = delete;

  std::vector<std::string> out() { return records_of(text("T.OUT")); }
  std::vector<std::string> prm() { return records_of(text("T.PRM")); }
  std::string prm_text() { return text("T.PRM"); }
  std::vector<std::string> screen() { return records_of(text("screen.txt"), "\n"); }

  RunFiles F;

 private:
  std::string text(const std::string& file) {
    close();
    return slurp(dir_ / file);
  }
  void close() {
    if (F.OUT.is_open()) F.OUT.close();
    if (F.PRM.is_open()) F.PRM.close();
    if (screen_ != nullptr) {
      std::fclose(screen_);
      screen_ = nullptr;
    }
  }

  ScratchDir dir_;
  std::FILE* screen_ = nullptr;
};

// A writer only writes: called twice, it puts the records of one call into
// the output file, the parameter file and on the screen twice over.
inline void expect_second_call_repeats_the_records(const std::string& name,
                                                   const std::function<void(RunFiles&)>& write) {
  CapturedFiles once(name + "_once"), twice(name + "_twice");
  write(once.F);
  write(twice.F);
  write(twice.F);
  auto doubled = [](std::vector<std::string> r) {
    const std::size_t n = r.size();
    for (std::size_t i = 0; i < n; ++i) r.push_back(r[i]);
    return r;
  };
  const std::vector<std::string> out = once.out(), prm = once.prm(), screen = once.screen();
  EXPECT_FALSE(out.empty() && prm.empty() && screen.empty()) << "the writer wrote nothing";
  EXPECT_EQ(twice.out(), doubled(out));
  EXPECT_EQ(twice.prm(), doubled(prm));
  EXPECT_EQ(twice.screen(), doubled(screen));
}

// A sink that keeps records as a file would hold them: list-directed
// records without a leading blank.
class FileRecorder final : public fmt::Sink {
 public:
  void put(std::string_view record) override { records.emplace_back(record); }
  void put_list(std::string_view record) override { records.emplace_back(record); }
  std::vector<std::string> records;
};

}  // namespace pelmoran::test
