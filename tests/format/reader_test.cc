/*
 * Exercises the input side of the format library through string-backed and on-disk InputFile
 * objects: formatted reads driven by a compiled Format and a list of InItem targets, list-directed
 * reads, record and line counting, error messages and the per-read trace log. Small helpers build
 * a file from a string, preset each target to the sentinel -99 so that an untouched item shows,
 * and run one read. Each test then compares the values, or the IoError text caught by thrown.
 * Every read_formatted or read_list call starts at a new record, so tests that make several calls
 * on one file depend on their order.
 */
#include "format/reader.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "format/throws.h"

namespace pelmoran::fmt {
namespace {

using test::thrown;

// Every string-backed file is named T.DEF, which is why each expected error message carries
// "T.DEF:".
InputFile text(std::string s) { return input_from_string("T.DEF", std::move(s)); }

std::int32_t read_int(const char* format, const char* line) {
  InputFile f = text(line);
  // -99 is a sentinel: a read that leaves the item alone returns it unchanged, as the I3-into-real
  // test expects.
  std::int32_t v = -99;
  f.read_formatted(Format::compile(format), {in(v)});
  return v;
}

double read_real(const char* format, const char* line) {
  InputFile f = text(line);
  double v = -99.0;
  f.read_formatted(Format::compile(format), {in(v)});
  return v;
}

// Each of the n items starts at -99, so a null list value or an unread item shows in the result;
// the items refer to the elements of v, which is returned after the read.
std::vector<std::int32_t> read_ints(const char* format, std::string lines, int n) {
  InputFile f = text(std::move(lines));
  std::vector<std::int32_t> v(static_cast<std::size_t>(n), -99);
  std::vector<InItem> items;
  for (auto& x : v) items.push_back(in(x));
  f.read_formatted(Format::compile(format), items);
  return v;
}

// Same setup as read_ints but list-directed, where a null value or a slash leaves the remaining
// -99s in place.
std::vector<std::int32_t> list_ints(std::string lines, int n) {
  InputFile f = text(std::move(lines));
  std::vector<std::int32_t> v(static_cast<std::size_t>(n), -99);
  std::vector<InItem> items;
  for (auto& x : v) items.push_back(in(x));
  f.read_list(items);
  return v;
}

using Ints = std::vector<std::int32_t>;

TEST(FormattedInput, IntegerFields) {
  // I1 takes only the first column of "12"; blank fields and blank lines read as 0, and by default
  // blanks are ignored, so " 7 " is 7 and " - 7" is -7.
  EXPECT_EQ(read_int("(I1)", "12"), 1);
  EXPECT_EQ(read_int("(I3)", "  7"), 7);
  EXPECT_EQ(read_int("(I3)", "   "), 0);
  EXPECT_EQ(read_int("(I3)", "\n"), 0);
  EXPECT_EQ(read_int("(I3)", " 7 "), 7);
  EXPECT_EQ(read_int("(I4)", " - 7"), -7);
  EXPECT_EQ(read_int("(I4)", "+12"), 12);
  // BZ turns blanks into zeros: "7  " is 700, and the short record "7" is padded to three columns,
  // so it also gives 700; a later BN switches back.
  EXPECT_EQ(read_int("(BZ,I3)", "7  "), 700);
  EXPECT_EQ(read_int("(BZ,I3)", "7"), 700);  // a short record is padded with blanks
  EXPECT_EQ(read_int("(BZ,I3)", " 7"), 70);
  EXPECT_EQ(read_int("(BZ,BN,I3)", "7  "), 7);
  // The most negative 32-bit value is written as an expression because the literal 2147483648 does
  // not fit an int.
  EXPECT_EQ(read_int("(I11)", "-2147483648"), -2147483647 - 1);
  EXPECT_EQ(read_int("(G5.0)", "   42"), 42);
  // O, Z and B read octal, hexadecimal in either case, and binary digits: 17 octal is 15, fF is
  // 255, 1010 is 10.
  EXPECT_EQ(read_int("(O3)", "17"), 15);
  EXPECT_EQ(read_int("(Z2)", "fF"), 255);
  EXPECT_EQ(read_int("(B4)", "1010"), 10);
}

TEST(FormattedInput, RealFields) {
  // With no point in the field, the d of Fw.d places one: "123" under F3.1 is 12.3; an explicit
  // point overrides d, so "1.5" under F5.0 stays 1.5.
  EXPECT_EQ(read_real("(F3.1)", "123"), 12.3);
  EXPECT_EQ(read_real("(F5.0)", "1.5"), 1.5);
  // The exponent may start with E or D in either case, may have a blank after the letter, or may
  // be only a sign: "1.5+2" is 1.5 times 10^2 = 150 and "25-1" is 2.5.
  EXPECT_EQ(read_real("(F3.0)", "1E2"), 100.0);
  EXPECT_EQ(read_real("(F5.2)", "12345"), 123.45);
  EXPECT_EQ(read_real("(F6.2)", "-1.5D1"), -15.0);
  EXPECT_EQ(read_real("(E7.0)", "1.5e 2"), 150.0);
  EXPECT_EQ(read_real("(F5.0)", "1.5+2"), 150.0);
  EXPECT_EQ(read_real("(F5.0)", "25-1"), 2.5);
  EXPECT_EQ(read_real("(F4.1)", "  .5"), 0.5);
  EXPECT_EQ(read_real("(F4.1)", "    "), 0.0);
  EXPECT_EQ(read_real("(F12.0)", "0.1"), 0.1);  // the correctly rounded double
  // halfway between two doubles: the even one
  EXPECT_EQ(read_real("(D60.0)", "0.3000000000000000166533453693773481063544750213623046875"),
            0.30000000000000004);
  // Under BZ the inner blank of "1 5" is a zero: F3.1 reads 105 with one implied decimal, 10.5.
  EXPECT_EQ(read_real("(BZ,F3.1)", "1 5"), 10.5);
  EXPECT_EQ(read_real("(BZ,F4.1)", "1 5"), 105.0);  // the padding blank is a zero too
  // A scale factor kP divides a field without an exponent by 10^k, so 150 under 2P is 1.5; -1P
  // multiplies, so "15" with one implied decimal, 1.5, becomes 15.0.
  EXPECT_EQ(read_real("(2P,F5.0)", "150"), 1.5);
  EXPECT_EQ(read_real("(2P,F5.0)", "15E2"), 1500.0);  // no scaling with an exponent
  EXPECT_EQ(read_real("(-1P,F5.1)", "15"), 15.0);
  // G reads like F here: "3" with two implied decimals is 0.03.
  EXPECT_EQ(read_real("(G9.2)", "3"), 0.03);
  // An underflowing exponent reads as 0, while an overflowing one (1E400 in the error cases) is
  // reported as out of range.
  EXPECT_EQ(read_real("(F9.0)", "1E-400"), 0.0);
}

TEST(FormattedInput, AnIntegerFieldLeavesARealItemUnchanged) {
  EXPECT_EQ(read_real("(I3)", "123"), -99.0);
}

TEST(FormattedInput, EightBitItemsKeepTheLowEightBits) {
  InputFile f = text(" 300  -1 127");
  std::int8_t a = 0, b = 0, c = 0;
  f.read_formatted(Format::compile("(3I4)"), {in(a), in(b), in(c)});
  // 300 keeps its low eight bits: 300 - 256 = 44; -1 and 127 already fit.
  EXPECT_EQ(a, 44);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(c, 127);
}

TEST(FormattedInput, CommasEndNumericFieldsEarly) {
  // A comma ends an I5 field before its width, so "1,22,333" gives three values; a comma at the
  // start makes an empty field, which reads as 0.
  EXPECT_EQ(read_ints("(3I5)", "1,22,333", 3), (Ints{1, 22, 333}));
  EXPECT_EQ(read_ints("(2I5)", ",7", 2), (Ints{0, 7}));
  InputFile f = text("1.5,2");
  double x = 0;
  std::int32_t k = 0;
  // The comma also ends an F field, and the next field starts just after it.
  f.read_formatted(Format::compile("(F10.0,I3)"), {in(x), in(k)});
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(k, 2);
}

TEST(FormattedInput, PositioningAndRecords) {
  // 5X skips "abcde"; the third I1 lies past the end of the record, a padding blank, so it reads
  // 0.
  EXPECT_EQ(read_ints("(5X,3I1)", "abcde12", 3), (Ints{1, 2, 0}));
  // T is absolute and TL/TR move from the current position: T3 reads 3, TL2 from column 4 lands on
  // 2, TR1 from column 3 skips to 4, and T1 returns to 1.
  EXPECT_EQ(read_ints("(T3,I1,TL2,I1,TR1,I1,T1,I1)", "12345", 4), (Ints{3, 2, 4, 1}));
  // TL stops at column 1, so TL5 at the start still reads the first column.
  EXPECT_EQ(read_ints("(TL5,I1)", "9", 1), (Ints{9}));
  // Q stores the number of characters left in the record: 4 after the first column of "12345", and
  // 0 once T9 is past the end.
  EXPECT_EQ(read_ints("(I1,Q,T9,Q)", "12345", 3), (Ints{1, 4, 0}));
  // A slash ends the record, so the second I1 reads the first column of the next line.
  EXPECT_EQ(read_ints("(I1/I1)", "12\n34\n", 2), (Ints{1, 3}));
  // The format is used up after one item, so it reverts and each further item takes a new record.
  EXPECT_EQ(read_ints("(I1)", "1\n2\n3\n", 3), (Ints{1, 2, 3}));  // reversion
  // each pass through the reversion group takes a new record
  EXPECT_EQ(read_ints("(I1,(1X,I1))", "12345\n6789\n01\n", 4), (Ints{1, 3, 7, 1}));
}

// A group of moves alone is applied as its net effect: the same values as
// the descriptors one by one.
TEST(FormattedInput, CollapsedGroupsReadAsTheirExpansion) {
  // Each case pairs a grouped format with its written-out expansion, plus the record and item
  // count to read both on.
  struct Case {
    const char* grouped;
    const char* expanded;
    const char* record;
    int n;
  };
  const Case cases[] = {
      {"(I1,3(TR2,TL1),I1)", "(I1,TR2,TL1,TR2,TL1,TR2,TL1,I1)", "123456789", 2},
      {"(I1,2(TL5),I1)", "(I1,TL5,TL5,I1)", "123456789", 2},  // never left of column 1
      {"(I1,2(T5,X),I1)", "(I1,T5,X,T5,X,I1)", "123456789", 2},
      {"(I1,2(X,2(TL1,TR3)),I1)", "(I1,X,TL1,TR3,TL1,TR3,X,TL1,TR3,TL1,TR3,I1)", "123456789012", 2},
      {"(2(BZ,X),I2,2(BN),I2)", "(BZ,X,BZ,X,I2,BN,BN,I2)", " 1 1 1 ", 2},
      {"(I1,2(:,X),I1)", "(I1,:,X,:,X,I1)", "123", 1},
      {"(I1,2(:,X),I1)", "(I1,:,X,:,X,I1)", "123", 2},
  };
  for (const Case& c : cases) {
    // Each side reads a fresh file, so any difference comes only from how the group was applied.
    EXPECT_EQ(read_ints(c.grouped, c.record, c.n), read_ints(c.expanded, c.record, c.n))
        << c.grouped;
  }
  // A group of scale factors follows the same rule.
  EXPECT_EQ(read_real("(2(1P),F3.0)", "123"), read_real("(1P,1P,F3.0)", "123"));
}

// Repeat counts of moves cost nothing: 32767^3 blanks to skip after the
// items, before them, or back again.
TEST(FormattedInput, RepeatedMovesCostOneStep) {
  // 32767^3 is about 3.5e13 blank columns; the test only finishes because the whole repeated group
  // is applied as one net move.
  EXPECT_EQ(read_ints("(6I1,32767(32767(32767(X))))", "123456", 6), (Ints{1, 2, 3, 4, 5, 6}));
  // T2 after the huge skip brings the position back, so the reads start at column 2.
  EXPECT_EQ(read_ints("(32767(32767(32767(X))),T2,3I1)", "123456", 3), (Ints{2, 3, 4}));
  // With nothing after the skip, the single I1 falls past the record end and reads a blank, 0.
  EXPECT_EQ(read_ints("(32767(32767(32767(X))),I1)", "123456", 1), (Ints{0}));
  // The TL moves stop at column 1, so the third item reads 1 again.
  EXPECT_EQ(read_ints("(2I1,32767(32767(32767(TL1))),I1)", "123456", 3), (Ints{1, 2, 1}));
  // 9^9 TR127 moves go far past the record; TL127 from there still leaves the position beyond the
  // end, so the second item is blank, 0.
  EXPECT_EQ(read_ints("(I1,9(9(9(9(9(9(9(9(9(TR127))))))))),TL127,I1)", "123", 2), (Ints{1, 0}));
  // Far beyond any record, twice over: the column saturates, never wraps.
  EXPECT_EQ(read_ints("(32767(32767(32767(32767(32767(X))),X)),T2,I1)", "123", 1), (Ints{2}));
  // Twice 32767^5 times 127 columns is far more than 2^64; the third item still reads blank rather
  // than landing on a wrapped column.
  EXPECT_EQ(read_ints("(2I1,2(32767(32767(32767(32767(32767(TR127)))))),I1)", "123", 3),
            (Ints{1, 2, 0}));
}

TEST(FormattedInput, CharacterFields) {
  // Four reads on one file, each taking one line.
  InputFile f = text("abcdef\nab\nabcdef\nTitle");
  std::string a, b, c, title;
  f.read_formatted(Format::compile("(A5)"), {in(a, 3)});
  // A2 into a 4-character item fills from the left and pads with blanks.
  f.read_formatted(Format::compile("(A2)"), {in(b, 4)});
  // A with no width uses the item's length, 4.
  f.read_formatted(Format::compile("(A)"), {in(c, 4)});
  // The record is shorter than 60, so padding blanks fill the rest of the item.
  f.read_formatted(Format::compile("(A60)"), {in(title, 60)});
  EXPECT_EQ(a, "cde");  // the rightmost characters of a wider field
  EXPECT_EQ(b, "ab  ");
  EXPECT_EQ(c, "abcd");
  EXPECT_EQ(title, "Title" + std::string(55, ' '));
}

TEST(FormattedInput, EachReadStartsANewRecordAndSkipsTheRest) {
  InputFile f = text("12\n34\n56\n(5X,20I1)");
  std::int32_t a = 0, b = 0;
  const Format i1 = Format::compile("(I1)");
  f.read_formatted(i1, {in(a)});
  f.read_formatted(i1, {});  // an empty list still uses up a record
  f.read_formatted(i1, {in(b)});
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 5);
  // Three records have been used, one per call including the empty one.
  EXPECT_EQ(f.record_number(), 3);
  std::string fmt;
  f.read_formatted(Format::compile("(A100)"), {in(fmt, 100)});
  EXPECT_EQ(Format::compile(fmt).data_kinds(20).size(), 20u);
  // rewind goes back to the first record and resets the record count.
  f.rewind();
  f.read_formatted(i1, {in(a)});
  EXPECT_EQ(a, 1);
  EXPECT_EQ(f.record_number(), 1);
}

TEST(RecordEnds, CarriageReturnLineFeedOrLineFeed) {
  struct Case {
    const char* file;
    std::vector<std::string> lines;
    long end_line;  // the line the end of the file is reported on
  };
  const Case cases[] = {
      {"ab\r\ncd\r\n", {"ab", "cd"}, 3},
      {"ab\ncd\n", {"ab", "cd"}, 3},
      {"ab\r\ncd", {"ab", "cd"}, 3},
      {"ab\r\n\r\ncd\n\nef", {"ab", "", "cd", "", "ef"}, 6},
      // The byte after a CR is taken as its LF, but an editor shows one line.
      {"ab\rXcd\r", {"ab", "cd"}, 2},
      {"", {}, 1},
  };
  for (const Case& c : cases) {
    InputFile f = text(c.file);
    std::vector<std::string> lines;
    std::string s;
    const Format a = Format::compile("(A)");
    // Read as many records as the case expects; a blank record reads as two spaces and is mapped
    // to an empty line for comparison.
    while (f.record_number() < static_cast<long>(c.lines.size())) {
      f.read_formatted(a, {in(s, 2)});
      lines.push_back(s == "  " ? "" : s);
    }
    EXPECT_EQ(lines, c.lines) << c.file;
    // One more read must hit the end; end_line counts lines as an editor shows them, so it can
    // differ from the record count, as the lone-CR case shows.
    EXPECT_EQ(thrown<IoError>([&] { f.read_formatted(a, {in(s, 2)}); }),
              "PELMORAN: T.DEF: line " + std::to_string(c.end_line) + ": end of file during read")
        << c.file;
  }
}

// A lone CR ends a record but not an editor's line: the error names the
// line a user finds the record on.
TEST(RecordEnds, ErrorsNameTheLineAnEditorShows) {
  // The records are "1", "2", "3x" and "4", but the lone CR keeps the second and third on one
  // editor line.
  InputFile f = text("1\r\n2\rX3x\n4");
  std::int32_t k = 0;
  const Format i2 = Format::compile("(I2)");
  f.read_formatted(i2, {in(k)});
  f.read_formatted(i2, {in(k)});
  EXPECT_EQ(thrown<IoError>([&] { f.read_formatted(i2, {in(k)}); }),
            "PELMORAN: T.DEF: line 2: invalid character 'x' in field I2");
  // After the failure the next read moves on to the fourth record.
  f.read_formatted(i2, {in(k)});
  EXPECT_EQ(k, 4);
  EXPECT_EQ(f.line_number(), 3);
}

TEST(FormattedInput, ErrorsNameLineAndField) {
  struct Case {
    const char* format;
    const char* file;
    const char* message;
  };
  // A tab is reported by its code, not quoted; a sign alone is an invalid value, while a sign
  // after digits is an invalid character.
  const Case cases[] = {
      {"(I1)", "x", "line 1: invalid character 'x' in field I1"},
      {"(5X,20I1)", "123451a", "line 1: invalid character 'a' in field I1"},
      {"(I3)", "1.5", "line 1: invalid character '.' in field I3"},
      {"(I3)", "\t12", "line 1: invalid character code 9 in field I3"},
      {"(I3)", " - ", "line 1: invalid value '-' in field I3"},
      {"(I3)", "1-2", "line 1: invalid character '-' in field I3"},
      {"(I11)", "99999999999", "line 1: value '99999999999' out of range in field I11"},
      {"(I11)", "-2147483649", "line 1: value '-2147483649' out of range in field I11"},
      {"(F5.2)", "1.2.3", "line 1: invalid character '.' in field F5.2"},
      {"(F5.2)", "1.2E", "line 1: invalid value '1.2E' in field F5.2"},
      {"(F5.2)", "E5", "line 1: invalid character 'E' in field F5.2"},
      {"(F5.2)", "  .  ", "line 1: invalid value '.' in field F5.2"},
      {"(F9.0)", "1E400", "line 1: value '1E400' out of range in field F9.0"},
      {"(Z2)", "1g", "line 1: invalid character 'g' in field Z2"},
      {"(I1,/,I1)", "1", "line 2: end of file during read"},
      {"('ab',I1)", "1", "line 1: string 'ab' in a format used for reading"},
      {"(3HabcI1)", "1", "line 1: string 'abc' in a format used for reading"},
      {"(1X)", "1", "line 1: format has no data descriptor"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thrown<IoError>([&] {
                InputFile f = text(c.file);
                std::int32_t a = 0, b = 0;
                double x = 0;
                // Formats with F, E, D or G get one real item and the others two integers, so that
                // only the fault under test is raised.
                if (std::string(c.format).find_first_of("FEDG") != std::string::npos) {
                  f.read_formatted(Format::compile(c.format), {in(x)});
                } else {
                  f.read_formatted(Format::compile(c.format), {in(a), in(b)});
                }
              }),
              std::string("PELMORAN: T.DEF: ") + c.message)
        << c.format << " on " << c.file;
  }
}

// Asterisks across a whole field are what the writer leaves for a value
// that did not fit: read into an optional item they are no value. Anything
// else reads as into a plain item, faults and blank fields included.
TEST(FormattedInput, FieldsOfAsterisksAreNoValue) {
  // I4 covers columns 1 to 4 and F8.3 columns 5 to 12.
  const Format f = Format::compile("(I4,F8.3)");
  std::optional<std::int32_t> n = 99;
  std::optional<double> x = 99.0;
  const auto read = [&](const char* line) {
    InputFile file = text(line);
    file.read_formatted(f, {in(n), in(x)});
  };
  // Twelve asterisks fill both fields exactly, so both optionals become empty.
  read("************");
  EXPECT_FALSE(n.has_value());
  EXPECT_FALSE(x.has_value());
  read("  12  -1.500");
  EXPECT_EQ(n, 12);
  EXPECT_EQ(x, -1.5);
  // The record is padded, so the F8.3 field is blank and reads as 0, not as no value.
  read("   3");
  EXPECT_EQ(x, 0.0);
  // Asterisks over only part of a field, the rest blank, are plain invalid characters.
  for (const char* line : {"   3    ****", "   3****", "  **   1.000"}) {
    EXPECT_NE(thrown<IoError>([&] { read(line); }).find("invalid character '*'"), std::string::npos)
        << line;
  }
  // List input into optional items sets them just as it sets plain ones.
  InputFile list = text("7 2.25");
  list.read_list({in(n), in(x)});
  EXPECT_EQ(n, 7);
  EXPECT_EQ(x, 2.25);
}

TEST(FormattedInput, DescriptorsThatCannotReadTheItem) {
  std::int32_t k = 0;
  double x = 0;
  std::string s;
  const auto fails = [&](const char* format, InItem item) {
    return thrown<IoError>([&] {
      InputFile f = text("1234");
      f.read_formatted(Format::compile(format), {item});
    });
  };
  EXPECT_EQ(fails("(F5.2)", in(k)), "PELMORAN: T.DEF: line 1: F5.2 cannot read an integer item");
  EXPECT_EQ(fails("(I2)", in(s, 2)), "PELMORAN: T.DEF: line 1: I2 cannot read a character item");
  EXPECT_EQ(fails("(A2)", in(x)), "PELMORAN: T.DEF: line 1: A2 cannot read a real item");
  EXPECT_EQ(fails("(Q)", in(x)), "PELMORAN: T.DEF: line 1: Q cannot read a real item");
  EXPECT_EQ(fails("(L1)", in(k)), "PELMORAN: T.DEF: line 1: L1 cannot read an integer item");
}

TEST(ListInput, SeparatorsRepeatsNullsAndSlash) {
  // 2*4 gives 4 twice; the empty value between the two commas is null and leaves its item at -99;
  // the slash ends the read and leaves the last item at -99.
  EXPECT_EQ(list_ints("3 2*4 , ,7 /\n", 6), (Ints{3, 4, 4, -99, 7, -99}));
  // Tabs count as blanks, and a comma with blanks around it is a single separator.
  EXPECT_EQ(list_ints("1\t2 ,3,\t4", 4), (Ints{1, 2, 3, 4}));
  EXPECT_EQ(list_ints(",5", 2), (Ints{-99, 5}));
  EXPECT_EQ(list_ints("1,,,4", 4), (Ints{1, -99, -99, 4}));
  // r* with nothing after it gives r null values.
  EXPECT_EQ(list_ints("2* 3", 3), (Ints{-99, -99, 3}));
  // A repeat count larger than the items left fills only the items asked for.
  EXPECT_EQ(list_ints("5*1", 3), (Ints{1, 1, 1}));
  EXPECT_EQ(list_ints("1 2/3", 3), (Ints{1, 2, -99}));
  EXPECT_EQ(list_ints("/", 2), (Ints{-99, -99}));
  EXPECT_EQ(list_ints("  -12 +3", 2), (Ints{-12, 3}));
}

TEST(ListInput, ValuesContinueOverRecordsAndTheRestIsSkipped) {
  // Values run on over the blank second line into the third; the read ends inside record 3, and 40
  // and 50 are skipped by the next read.
  InputFile f = text("10 20\n\n 30 40 50\n60\n");
  std::int32_t n = 0, t = 0, h = 0, extra = 0;
  f.read_list({in(n), in(t), in(h)});
  EXPECT_EQ(h, 30);
  EXPECT_EQ(f.record_number(), 3);
  f.read_list({in(extra)});
  EXPECT_EQ(extra, 60);
  f.rewind();
  f.read_list({in(n)});
  f.read_list({});
  f.read_list({in(extra)});
  EXPECT_EQ(extra, 30);
}

TEST(ListInput, RealsAndCharacterItems) {
  InputFile f = text("0.7 0.7\n1.5e3 -2D-1 3.+2 .5 7 1E-400\n'it''s' plain 2*'x'\n");
  double m1 = 0, m2 = 0;
  f.read_list({in(m1), in(m2)});
  EXPECT_EQ(m1, 0.7);
  EXPECT_EQ(m2, 0.7);
  std::vector<double> r(6, -1.0);
  f.read_list({in(r[0]), in(r[1]), in(r[2]), in(r[3]), in(r[4]), in(r[5])});
  // "3.+2" is 3 times 10^2, and 1E-400 underflows to 0.
  EXPECT_EQ(r, (std::vector<double>{1500.0, -0.2, 300.0, 0.5, 7.0, 0.0}));
  std::string a, b;
  f.read_list({in(a, 6), in(b, 3)});
  // A doubled quote inside a quoted string stands for one quote, and the value is blank-padded to
  // 6; the unquoted value is cut to 3, and 2*'x' is left unread.
  EXPECT_EQ(a, "it's  ");
  EXPECT_EQ(b, "pla");
}

TEST(ListInput, Errors) {
  struct Case {
    const char* file;
    int items;
    const char* message;
  };
  // The repeat count must be positive, and "*" with no count in front is just an invalid
  // character; too few values end in an end-of-file error.
  const Case cases[] = {
      {"12x", 1, "line 1: invalid character 'x' in value '12x'"},
      {"1 abc", 2, "line 1: invalid character 'a' in value 'abc'"},
      {"1.5", 1, "line 1: invalid character '.' in value '1.5'"},
      {"1\n-", 2, "line 2: invalid value '-'"},
      {"3000000000", 1, "line 1: value '3000000000' out of range"},
      {"0*5", 1, "line 1: invalid repeat count in value '0*5'"},
      {"*5", 1, "line 1: invalid character '*' in value '*5'"},
      {"1 2\n", 3, "line 2: end of file during read"},
      {"", 1, "line 1: end of file during read"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(thrown<IoError>([&] { list_ints(c.file, c.items); }),
              std::string("PELMORAN: T.DEF: ") + c.message)
        << c.file;
  }
  EXPECT_EQ(thrown<IoError>([] {
              InputFile f = text("1.5x");
              double x = 0;
              f.read_list({in(x)});
            }),
            "PELMORAN: T.DEF: line 1: invalid character 'x' in value '1.5x'");
}

// What a traced read used of each record: the line, and how many columns
// it read or passed over.
struct Reach {
  // Editor line of the record.
  long line;
  // Furthest column that the read looked at or passed over in that record.
  std::size_t columns;
  bool operator==(const Reach&) const = default;
};

// A null format selects list input, otherwise formatted; the single read must log exactly one
// ReadTrace whose formatted flag matches.
std::vector<Reach> traced(const char* format, std::string lines, int n) {
  InputFile f = text(std::move(lines));
  std::vector<ReadTrace> log;
  // The log is passed by pointer and filled as reads run, so it stays in scope for the whole read.
  f.trace_reads(&log);
  std::vector<std::int32_t> v(static_cast<std::size_t>(n));
  std::vector<InItem> items;
  for (auto& x : v) items.push_back(in(x));
  if (format == nullptr) {
    f.read_list(items);
  } else {
    f.read_formatted(Format::compile(format), items);
  }
  std::vector<Reach> r;
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(log.at(0).formatted, format != nullptr);
  for (const RecordReach& x : log.at(0).records) r.push_back({x.line, x.columns});
  return r;
}

TEST(TracedReads, EachRecordShowsHowFarTheReadLooked) {
  using R = std::vector<Reach>;
  // 5X plus three I1 fields reach column 8; the "  9" after them is not counted.
  EXPECT_EQ(traced("(5X,3I1)", "   1 123  9", 3), (R{{1, 8}}));
  EXPECT_EQ(traced("(5X,3I1,2X)", "   1 123", 3), (R{{1, 10}})) << "trailing moves count";
  // T8 reads column 8, then T2 reads column 2, and the reach stays at 8.
  EXPECT_EQ(traced("(T8,I1,T2,I1)", "x123456789", 2), (R{{1, 8}}))
      << "a move back keeps the furthest";
  EXPECT_EQ(traced("(2I2/I3)", "1,2,3\r\n45\n", 3), (R{{1, 4}, {2, 3}}))
      << "commas end fields early";
  EXPECT_EQ(traced("(I1)", "12\n3\n", 2), (R{{1, 1}, {2, 1}})) << "reversion starts a record";
  // List input that stops after the third value reaches column 5, the end of "3".
  EXPECT_EQ(traced(nullptr, "1 2 3 4\n", 3), (R{{1, 5}}));
  EXPECT_EQ(traced(nullptr, "1 2\n\n 3, 4\n", 3), (R{{1, 3}, {2, 0}, {3, 2}}));
  // After the slash the rest of the line counts, all 7 columns.
  EXPECT_EQ(traced(nullptr, "1 / 2 3\n", 3), (R{{1, 7}}))
      << "after a slash the rest is passed over on purpose";
}

// A read carries the tag set before it began, also over the records it
// goes on to; untagged reads carry 0.
TEST(TracedReads, EachReadCarriesTheTagSetBeforeIt) {
  InputFile f = text("1\n2 3\n4\n5\n");
  std::vector<ReadTrace> log;
  f.trace_reads(&log);
  std::int32_t a = 0, b = 0, c = 0;
  f.read_list({in(a)});
  // tag_reads sets the tag carried by the reads that begin after it.
  f.tag_reads(7);
  f.read_list({in(a), in(b), in(c)});  // lines 2 and 3
  f.tag_reads(9);
  f.read_formatted(Format::compile("(I1)"), {in(a)});
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].tag, 0);
  EXPECT_EQ(log[1].tag, 7);
  EXPECT_EQ(log[1].records.size(), 2u);
  EXPECT_EQ(log[2].tag, 9);
  EXPECT_EQ(log[2].records.at(0).line, 4);
}

// 512 digits are the most a value may carry; the point does not count.
TEST(ListInput, LongestNumber) {
  // "1." followed by 511 zeros is 512 digits; the point is not counted.
  const std::string longest = "1." + std::string(511, '0');
  // The second value has 513 digits but is never read, since only one item is asked for.
  InputFile f = text(longest + " " + longest + "0");
  double x = 0.0;
  f.read_list({in(x)});
  EXPECT_EQ(x, 1.0);
  // The message shows only the start of the over-long value, followed by "...".
  EXPECT_EQ(
      thrown<IoError>([&] {
        InputFile g = text(longest + "0");
        g.read_list({in(x)});
      }),
      "PELMORAN: T.DEF: line 1: value '1.00000000000000000000000000000000000000...' out of range");
}

TEST(InputFileOnDisk, ReadsTheWholeFileOrNamesIt) {
  const auto path = std::filesystem::path(::testing::TempDir()) / "reader_test.DEF";
  {
    // Binary mode keeps the CR LF endings as written.
    std::ofstream out(path, std::ios::binary);
    out << "Title one\r\n5 2 3\r\n";
  }
  InputFile f(path.string());
  EXPECT_TRUE(f.is_open());
  std::string title;
  std::int32_t n = 0;
  f.read_formatted(Format::compile("(A60)"), {in(title, 60)});
  // The list read starts at the second record, because the formatted read used up the first.
  f.read_list({in(n)});
  EXPECT_EQ(n, 5);
  f.close();
  EXPECT_FALSE(f.is_open());
  std::filesystem::remove(path);
  // Once the file is removed, opening it throws an error that names the path.
  EXPECT_EQ(thrown<IoError>([&] { InputFile g(path.string()); }),
            "PELMORAN: " + path.string() + ": cannot open problem file");
}

// A FIFO would block the open for ever, a directory or a device would never
// end: anything but a regular file is refused before it is read.
TEST(InputFileOnDisk, OnlyARegularFileIsRead) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "reader_test_kinds";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "folder.DEF");
  // mkfifo needs a POSIX system; the test stops if the FIFO cannot be made.
  ASSERT_EQ(::mkfifo((dir / "fifo.DEF").c_str(), 0600), 0);
  // A FIFO, a directory and the character device /dev/zero must all be refused with the same
  // message.
  for (const std::string& path :
       {(dir / "fifo.DEF").string(), (dir / "folder.DEF").string(), std::string("/dev/zero")}) {
    EXPECT_EQ(thrown<IoError>([&] { InputFile f(path); }),
              "PELMORAN: " + path + ": problem file is not a regular file");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pelmoran::fmt
