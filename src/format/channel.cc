#include "format/channel.h"

#include <utility>

#include "base/errors.h"
#include "base/text.h"
#include "format/writer_impl.h"

namespace pelmoran::fmt {

namespace {
constexpr std::size_t kFileBuffer = 1 << 16;
}

OutFile::OutFile(std::string path) { open(std::move(path)); }

OutFile::~OutFile() {
  if (f_ != nullptr) std::fclose(f_);  // keeps what was written; errors go unreported here
}

OutFile::OutFile(OutFile&& other) noexcept
    : f_(std::exchange(other.f_, nullptr)),
      buffer_(std::move(other.buffer_)),
      path_(std::move(other.path_)) {}

OutFile& OutFile::operator=(OutFile&& other) noexcept {
  if (this != &other) {
    if (f_ != nullptr) std::fclose(f_);
    f_ = std::exchange(other.f_, nullptr);
    buffer_ = std::move(other.buffer_);
    path_ = std::move(other.path_);
  }
  return *this;
}

void OutFile::open(std::string path) {
  if (f_ != nullptr) close();
  path_ = std::move(path);
  if (!buffer_) buffer_ = std::make_unique<char[]>(kFileBuffer);
  f_ = std::fopen(path_.c_str(), "wb");
  if (f_ == nullptr) throw IoError(path_, 0, "cannot create file");
  // Before any other operation on the stream, or it is ignored.
  std::setvbuf(f_, buffer_.get(), _IOFBF, kFileBuffer);
}

void OutFile::put(std::string_view record) {
  if (f_ == nullptr) throw IoError(path_, 0, "write failed");
  const bool ok = std::fwrite(record.data(), 1, record.size(), f_) == record.size() &&
                  std::fwrite("\r\n", 1, 2, f_) == 2;
  if (!ok) throw IoError(path_, 0, "write failed");
}

void OutFile::close() {
  if (f_ == nullptr) return;
  std::FILE* f = std::exchange(f_, nullptr);
  const bool ok = std::ferror(f) == 0;
  if (std::fclose(f) != 0 || !ok) throw IoError(path_, 0, "write failed");
}

void Screen::put(std::string_view record) {
  if (quiet_) return;
  if (record.empty()) {
    std::fputc('\n', out_);
    return;
  }
  // Printer control: "0" one empty line first, "1" a new page; anything
  // else, the blank included, just starts a new line.
  if (record[0] == '0') std::fputc('\n', out_);
  else if (record[0] == '1') std::fputc('\f', out_);
  shown(record.substr(1));
}

void Screen::put_list(std::string_view record) { shown(record); }

// A record may carry a title of the problem file or a file name from the
// command line; neither may move the cursor, ring or retitle the terminal.
void Screen::shown(std::string_view text) { line(printable(text)); }

void Screen::line(std::string_view text) {
  if (quiet_) return;
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fputc('\n', out_);
}

void Screen::flush() { std::fflush(out_); }

void write(Sink& s, const Format& f, std::span<const OutItem> items) { run_write(f, items, s); }

void write(Sink& s, const Format& f, std::initializer_list<OutItem> items) {
  run_write(f, std::span<const OutItem>(items.begin(), items.size()), s);
}

void write_list(Sink& s, std::span<const OutItem> items) { s.put_list(list_record(items)); }

void write_list(Sink& s, std::initializer_list<OutItem> items) {
  write_list(s, std::span<const OutItem>(items.begin(), items.size()));
}

}  // namespace pelmoran::fmt
