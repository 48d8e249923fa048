// Output channels: files end every record with CR LF; the screen takes the
// first character of a formatted record as printer control.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/sink.h"
#include "format/writer.h"

namespace pelmoran::fmt {

// A text file created or replaced on open. Records end with CR LF. A failed
// open or write throws IoError naming the file. Closing (or destruction)
// keeps everything written so far.
class OutFile final : public Sink {
 public:
  OutFile() = default;
  explicit OutFile(std::string path);
  ~OutFile() override;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  OutFile(OutFile&& other) noexcept;
  OutFile& operator=(OutFile&& other) noexcept;

  void open(std::string path);
  void put(std::string_view record) override;
  void put_list(std::string_view record) override { put(record); }
  void close();  // throws IoError if the final flush fails
  bool is_open() const { return f_ != nullptr; }
  const std::string& name() const { return path_; }

 private:
  std::FILE* f_ = nullptr;
  // The stream's buffer: glibc ignores the size asked for unless the
  // buffer is given too. Freed only after the stream is closed.
  std::unique_ptr<char[]> buffer_;
  std::string path_;
};

// Standard output with printer control: " " new line, "0" one empty line
// first, "1" a form feed first; an empty record is an empty line. Text is
// followed by "\n". The text of a record shows its control bytes as \xHH.
class Screen final : public Sink {
 public:
  explicit Screen(std::FILE* out = stdout) : out_(out) {}
  void put(std::string_view record) override;
  void put_list(std::string_view record) override;
  // A usage line or stop message, shown verbatim on a line of its own.
  void line(std::string_view text);
  void flush();
  // Quiet: nothing is shown (--quiet); warnings and errors do not come
  // through here.
  void set_quiet(bool quiet) { quiet_ = quiet; }

 private:
  void shown(std::string_view text);
  std::FILE* out_;
  bool quiet_ = false;
};

// Formatted and list-directed writes of one statement.
void write(Sink& s, const Format& f, std::span<const OutItem> items);
void write(Sink& s, const Format& f, std::initializer_list<OutItem> items);
void write_list(Sink& s, std::initializer_list<OutItem> items);
void write_list(Sink& s, std::span<const OutItem> items);

}  // namespace pelmoran::fmt
