// Input: formatted reads under a compiled format and list-directed reads,
// from a problem file whose records end with CR LF or LF.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/format.h"

namespace pelmoran::fmt {

// One input item: where to store it and its type.
struct InItem {
  // The Maybe types read a field of asterisks, which the writer leaves where
  // a value does not fit, as no value; any other field as Int32 or Real.
  enum class Type : std::uint8_t { Int32, Int8, Real, Text, MaybeInt32, MaybeReal };
  Type type;
  void* target;
  int length = 0;  // Text: the item's fixed length (blank-padded)
};
inline InItem in(std::int32_t& v) { return {InItem::Type::Int32, &v}; }
inline InItem in(std::int8_t& v) { return {InItem::Type::Int8, &v}; }
inline InItem in(double& v) { return {InItem::Type::Real, &v}; }
inline InItem in(std::string& v, int length) { return {InItem::Type::Text, &v, length}; }
inline InItem in(std::optional<std::int32_t>& v) { return {InItem::Type::MaybeInt32, &v}; }
inline InItem in(std::optional<double>& v) { return {InItem::Type::MaybeReal, &v}; }

// How far one read looked into one record of the file.
struct RecordReach {
  long line;              // where the record starts, 1-based
  std::string_view text;  // the record without its line end; valid while the file is open
  std::size_t columns;    // columns 1..columns were read or passed over
};

// One read and the records it used, in order.
struct ReadTrace {
  bool formatted;
  int tag;  // what the caller had set with tag_reads when the read began
  std::vector<RecordReach> records;
};

// The whole file is held in memory; reads walk its records. Every error
// (open, a field that does not fit, a bad value, the end of the file during
// a read) throws IoError naming the file and the line where the record at
// fault starts (the end of the file: the line after the last one).
// Told of every read once it is complete, with its trace: a checker that
// keeps a summary of the many reads of a large file instead of the traces.
class ReadObserver {
 public:
  virtual ~ReadObserver() = default;
  virtual void on_read(const ReadTrace& read) = 0;
};

class InputFile {
 public:
  explicit InputFile(std::string path);  // throws IoError if it cannot be read

  // Every read starts on a new record and, when its items are complete,
  // skips the rest of the last record it used.
  void read_formatted(const Format& f, std::span<const InItem> items);
  void read_formatted(const Format& f, std::initializer_list<InItem> items);
  void read_list(std::span<const InItem> items);
  void read_list(std::initializer_list<InItem> items);

  void rewind();
  void close();
  bool is_open() const { return open_; }
  const std::string& name() const { return path_; }
  long record_number() const { return record_; }  // last record used, 1-based
  long line_number() const { return line_; }      // where that record starts, 1-based
  // That record without its line end; valid while the file is open.
  std::string_view last_record() const {
    return std::string_view(text_).substr(last_.first, last_.second);
  }
  // At least as many as the records not yet read (every line end counted).
  long records_left_bound() const;
  bool at_end() const { return pos_ >= text_.size(); }

  // From now on every read adds its trace to `log` (nullptr: no more), so
  // that a checker can find text that the reads passed over unread.
  void trace_reads(std::vector<ReadTrace>* log) {
    trace_ = log;
    observer_ = nullptr;
  }
  // Or hands each complete read's trace to `observer`, which keeps what it
  // needs of it (nullptr: no more).
  void trace_reads(ReadObserver* observer) {
    observer_ = observer;
    trace_ = nullptr;
    pending_.clear();
  }
  // The tag that each following read's trace carries (0 until one is set):
  // the caller names the part of the file it reads, so that a checker finds
  // a part by its tag instead of by counting reads.
  void tag_reads(int tag) { tag_ = tag; }
  // The characters not yet read, line ends included.
  std::size_t bytes_left() const { return text_.size() - pos_; }

 private:
  friend InputFile input_from_string(std::string name, std::string text);
  friend class FormattedRead;
  friend class ListRead;
  InputFile() = default;

  // The next record without its line end; false at the end of the file.
  bool next_record(std::string_view& record);
  // IoError naming the file and the line of the last record used.
  [[noreturn]] void fail(const std::string& what) const;
  // IoError for a read that needs a record after the last one.
  [[noreturn]] void fail_at_end() const;
  // Where the traces of reads go, or nullptr when they are not traced.
  std::vector<ReadTrace>* traces() { return observer_ != nullptr ? &pending_ : trace_; }
  // A read is complete: its trace goes to the observer, if there is one.
  void end_read();

  std::string path_;
  std::string text_;
  std::size_t pos_ = 0;  // start of the next record
  long record_ = 0;
  long line_ = 0;       // line where record record_ starts
  long next_line_ = 1;  // line where the next record starts
  bool open_ = false;
  std::vector<ReadTrace>* trace_ = nullptr;
  ReadObserver* observer_ = nullptr;
  std::vector<ReadTrace> pending_;  // the read under way, for the observer
  int tag_ = 0;
  // Where record record_ starts in text_, and its length.
  std::pair<std::size_t, std::size_t> last_{0, 0};
};

// Reads from text already read (or made by a test): the same rules as
// InputFile.
InputFile input_from_string(std::string name, std::string text);

}  // namespace pelmoran::fmt
