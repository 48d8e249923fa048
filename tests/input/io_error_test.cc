// Input that does not fit its record: status 2 and one line on standard
// error naming the problem file and the line at fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "problem_text.h"

namespace pelmoran::test {
namespace {

// Line 3 holds the control values, 4-5 the subsets, 6 the data format,
// 7 the category counts, 8-9 the two response records.
std::vector<std::string> valid_records() {
  return {"TITLE ONE", "TITLE TWO", "4 3 3 2 1 2 1 2 0 0 0 0 0 0", "1 2", "3", "(4I1)", "3333",
          "1231",      "3210"};
}

struct IoCase {
  const char* what;
  std::vector<std::string> records;
  long line;            // the line the report names
  const char* mention;  // a part of the report after "line N: "
};

std::vector<std::string> with(std::vector<std::string> r, std::size_t index, std::string text) {
  r[index] = std::move(text);
  return r;
}

std::vector<std::string> first(std::vector<std::string> r, std::size_t count) {
  r.resize(count);
  return r;
}

TEST(IoErrors, OneLineNamingTheFileAndTheLine) {
  const std::vector<std::string> ok = valid_records();
  const IoCase cases[] = {
      {"fewer records than NOR", with(ok, 2, "4 3 3 2 1 3 1 2 0 0 0 0 0 0"), 10, "end of file"},
      // Far more records than the file holds: no memory is reserved for
      // them, the read simply runs out.
      {"NOR of two thousand million", with(ok, 2, "4 3 3 2 1 2000000000 1 2 0 0 0 0 0 0"), 10,
       "end of file"},
      // So many subsets that the file cannot hold their lines: reported
      // at the control record, before room for their sizes is reserved.
      {"H of two thousand million", with(ok, 2, "4 3 2000000000 1999999999*1 2 1 2 0 0 0 0 0 0"), 3,
       "end of file"},
      {"letter in a response", with(ok, 8, "3a10"), 9, "'a'"},
      {"letter in the category counts", with(ok, 6, "33x3"), 7, "'x'"},
      {"letter in a control value", with(ok, 2, "4 3 3 2 1 2 1 2 0 0 0 x 0 0"), 3, "'x'"},
      {"invalid data format", with(ok, 5, "(5X,15Q1)"), 6, "invalid data format"},
      {"data format without parentheses", with(ok, 5, "4I1"), 6, "invalid data format"},
      // Control bytes are shown escaped; a NUL no longer cuts the line short.
      {"NUL in the data format", with(ok, 5, std::string("(4I1\0)", 6)), 6,
       "invalid data format: unexpected '\\x00' at column 5"},
      {"escape sequence in a control value", with(ok, 2, "4 3 3 2 1 2 1 2 0 0 0 x\x1b[2J 0 0"), 3,
       "invalid character 'x' in value 'x\\x1b[2J'"},
      {"file ends inside the control values", first(with(ok, 2, "4 3 3 2 1 2"), 3), 4,
       "end of file"},
      {"file ends inside the sizes", first(with(ok, 2, "4 3"), 3), 4, "end of file"},
      {"file ends inside the subsets", first(ok, 4), 5, "end of file"},
      {"letter in a weight",
       with(with(with(ok, 2, "4 3 3 2 1 2 1 2 0 1 0 0 0 0"), 5, "(4I1,F4.1)"), 8, "3210 2.x"), 9,
       "'x'"},
  };
  ScratchDir dir("io_errors");
  for (const IoCase& c : cases) {
    SCOPED_TRACE(c.what);
    spit(dir / "T.DEF", crlf(c.records));
    const auto o = test::run_pelmoran(dir, "T");
    EXPECT_EQ(o.status, 2);
    const std::string prefix = "PELMORAN: T.DEF: line " + std::to_string(c.line) + ": ";
    EXPECT_EQ(o.err.rfind(prefix, 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.mention), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
    EXPECT_EQ(o.out.find("PELMORAN: "), std::string::npos);
  }
}

// What was written before the failing read stays in the output file.
TEST(IoErrors, OutputFileKeepsWhatWasWritten) {
  std::vector<std::string> r = valid_records();
  r[2] = "4 3 3 2 1 3 1 2 0 0 0 0 0 0";
  ScratchDir dir("io_kept");
  spit(dir / "T.DEF", crlf(r));
  const auto o = test::run_pelmoran(dir, "T");
  ASSERT_EQ(o.status, 2);
  EXPECT_TRUE(slurp(dir / "T.OUT").ends_with(crlf({"", "Full Graded Model", ""})));
  EXPECT_TRUE(dir.has("T.ICC"));
  EXPECT_FALSE(dir.has("quad"));
}

// A problem no machine can hold is refused at once, naming its sizes,
// instead of zeroing gigabytes on the way to the same refusal: a million
// items of 127 categories need 400 GB for the expected counts alone.
TEST(IoErrors, SizesBeyondTheMachineAreRefused) {
  ScratchDir dir("io_memory");
  const int n = 1000000;
  spit(dir / "T.DEF", crlf({"BIG", "BIG", std::to_string(n) + " 127 2 1 1 1 1 2 0 0 0 0 0 0", "1",
                            "(" + std::to_string(n) + "I1)", std::string(n, '2'), "1"}));
  const auto o = test::run_pelmoran(dir, "T");
  EXPECT_EQ(o.status, 2);
  const std::string head =
      "PELMORAN: not enough memory: N = 1000000, T = 127, H = 2 and 1 records need ";
  EXPECT_EQ(o.err.rfind(head, 0), 0u) << o.err;
  EXPECT_TRUE(o.err.ends_with(" MB\n")) << o.err;
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1);
  EXPECT_EQ(slurp(dir / "T.OUT"), crlf(test::banner_records("T")));
}

}  // namespace
}  // namespace pelmoran::test
