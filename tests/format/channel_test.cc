/*
 * Tests the two output channels. OutFile writes each record with a CR LF ending and replaces any
 * existing file. It keeps its records across moves and in a 64 KB buffer, and reports failures
 * with the file's name. Screen reads a record's first character as printer control and escapes
 * control bytes. OutFileTest gives each test its own directory under the test temporary directory,
 * named after the test; ScreenTest captures the screen through a temporary FILE and reads it back.
 */
#include "format/channel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "format/throws.h"

namespace pelmoran::fmt {
namespace {

using test::thrown;
namespace fs = std::filesystem;

// Binary mode, so the CR LF endings come back byte for byte and the expected strings can spell
// them out.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The directory is removed before creation, so files left by an earlier run of the same test
// cannot change the outcome, and removed again after the test.
class OutFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::path(::testing::TempDir()) /
        ("outfile_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(OutFileTest, EveryRecordEndsWithCarriageReturnAndLineFeed) {
  OutFile f(path("T.OUT"));
  f.put("iteration    1");
  f.put("");
  // (I4,2F12.8) gives a width-4 integer and two 12-wide fields with 8 decimals: "   1", "
  // -5.00000000", "  0.00000000". The empty put above still ends as a bare CR LF record.
  write(f, Format::compile("(I4,2F12.8)"), {std::int32_t{1}, -5.0, 0.0});
  write_list(f, {std::string_view(" PRIOR")});
  f.close();
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(slurp(path("T.OUT")),
            "iteration    1\r\n\r\n   1 -5.00000000  0.00000000\r\n PRIOR\r\n");
}

// The new text is shorter than the old one, so the expected content shows the file was truncated,
// not overwritten in place.
TEST_F(OutFileTest, AnExistingFileIsReplaced) {
  {
    std::ofstream old(path("T.OUT"));
    old << "a much longer text that was there before\n";
  }
  OutFile f(path("T.OUT"));
  f.put("new");
  f.close();
  EXPECT_EQ(slurp(path("T.OUT")), "new\r\n");
}

TEST_F(OutFileTest, DestructionAndMovesKeepWhatWasWritten) {
  {
    // Records put through a, then b, then c all reach one file in order. The file is read only
    // after the block closes, so c's destructor is what brings the last records to disk.
    OutFile a(path("A.OUT"));
    a.put("one");
    OutFile b(std::move(a));
    EXPECT_FALSE(a.is_open());
    b.put("two");
    OutFile c;
    c = std::move(b);
    EXPECT_EQ(c.name(), path("A.OUT"));
    c.put("three");
  }
  EXPECT_EQ(slurp(path("A.OUT")), "one\r\ntwo\r\nthree\r\n");
}

// The stream really has the 64 KB buffer asked for (glibc ignores a size
// given without a buffer and writes 4 KB blocks): 60 KB of records are
// still in memory, 70 KB have reached the file.
TEST_F(OutFileTest, RecordsStayInTheBufferUntilSixtyFourKilobytes) {
  // 60 records are 60000 bytes, under 65536, so the file is still empty. After 70 records (70000
  // bytes) at least one full 65536-byte buffer has been written. The move keeps the buffered
  // records, and close brings the total to 70000.
  const std::string record(998, 'x');  // 1000 bytes with its CR LF
  OutFile f(path("B.OUT"));
  for (int i = 0; i < 60; ++i) f.put(record);
  EXPECT_EQ(fs::file_size(path("B.OUT")), 0u);
  OutFile moved = std::move(f);
  for (int i = 0; i < 10; ++i) moved.put(record);
  EXPECT_GE(fs::file_size(path("B.OUT")), 65536u);
  moved.close();
  EXPECT_EQ(fs::file_size(path("B.OUT")), 70000u);
}

TEST_F(OutFileTest, FailuresNameTheFile) {
  // The directory does not exist, so the constructor itself throws, and the message carries the
  // full path.
  const std::string missing = path("no/such/dir/T.OUT");
  EXPECT_EQ(thrown<IoError>([&] { OutFile f(missing); }),
            "PELMORAN: " + missing + ": cannot create file");
}

TEST_F(OutFileTest, AFailedWriteIsReportedAtTheLatestOnClose) {
  // Opening /dev/full succeeds but every write to it fails. The single short record stays in the
  // buffer until close, so close is where the failure has to show.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  EXPECT_EQ(thrown<IoError>([] {
              OutFile f("/dev/full");
              f.put("x");
              f.close();
            }),
            "PELMORAN: /dev/full: write failed");
}

// What the screen shows for each record, captured in a temporary file.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { file_ = std::tmpfile(); }
  void TearDown() override { std::fclose(file_); }
  // Flushing first makes everything Screen wrote visible; rewinding then lets the whole capture be
  // read from the start.
  std::string shown() {
    std::fflush(file_);
    std::rewind(file_);
    std::string s;
    for (int c; (c = std::fgetc(file_)) != EOF;) s += static_cast<char>(c);
    return s;
  }
  std::FILE* file_ = nullptr;
};

TEST_F(ScreenTest, FirstCharacterIsPrinterControl) {
  Screen screen(file_);
  screen.put(" iteration    1");
  screen.put("0after an empty line");
  screen.put("1on a new page");
  screen.put("+x");
  screen.put("");
  screen.put(" ");
  screen.flush();
  // Traced from the expected text: blank means a plain line, '0' puts an empty line first, and '1'
  // a form feed. '+' shows here as a plain line. An empty record and a lone blank each give an
  // empty line.
  EXPECT_EQ(shown(), "iteration    1\n\nafter an empty line\n\fon a new page\nx\n\n\n");
}

TEST_F(ScreenTest, ListRecordsAndLinesShowAsTheyStand) {
  Screen screen(file_);
  // List-directed records keep their leading blank, and an empty list shows as an empty line.
  // line() text is not read for printer control. In the formatted write, the leading blank of '
  // items...' is consumed as control, and output stops after I4 takes the last item rather than
  // filling out the 500 repeats.
  write_list(screen, {std::string_view(" PRIOR")});
  write_list(screen, {});
  screen.line("  FILE NAME TOO LONG");
  write(screen, Format::compile("(' items in subset ',I2,' - ',500I4)"),
        {std::int32_t{1}, std::int32_t{3}});
  EXPECT_EQ(shown(), " PRIOR\n\n  FILE NAME TOO LONG\nitems in subset  1 -    3\n");
}

// A title or file name that holds control bytes (read from the problem
// file, typed on the command line) shows them escaped, whichever way its
// record reaches the screen; printer control still acts.
TEST_F(ScreenTest, ControlBytesInARecordShowEscaped) {
  Screen screen(file_);
  // The string is 8 characters, so A20 pads it with 12 blanks on the left; 1X supplies the control
  // blank. ESC and BEL show as \x1b and \x07, the tab in the list record as \x09, and the '1'
  // still turns into a form feed.
  write(screen, Format::compile("(1X,A20)"),
        {std::string_view("a\x1b]0;x\x07"
                          "b")});
  screen.put("1\x1b[2J");
  write_list(screen, {std::string_view("problem file:    a\tb.DEF")});
  EXPECT_EQ(shown(),
            "            a\\x1b]0;x\\x07b\n"
            "\f\\x1b[2J\n"
            "problem file:    a\\x09b.DEF\n");
}

}  // namespace
}  // namespace pelmoran::fmt
