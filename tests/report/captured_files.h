// The channels of a run for writers that take RunFiles: the output file,
// the parameter file and the screen go to files in a scratch folder, read
// back as records once the channels are closed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "run/run_files.h"
#include "format/channel.h"
#include "run_program.h"

namespace pelmoran::testing {

// Splits a file's text at its record ends ("\r\n" in files, "\n" on the
// screen); text after the last record end is returned as a final record.
inline std::vector<std::string> records_of(const std::string& text, const std::string& end = "\r\n") {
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

// A sink that keeps records as a file would hold them: list-directed
// records without a leading blank.
class FileRecorder final : public fmt::Sink {
 public:
  void put(std::string_view record) override { records.emplace_back(record); }
  void put_list(std::string_view record) override { records.emplace_back(record); }
  std::vector<std::string> records;
};

}  // namespace pelmoran::testing
