/*
 * Checks the output side of the format library: edit_F, edit_I and edit_list_real turn single
 * numbers into fixed-width text, list_record joins list-directed items, and format_records drives
 * a compiled Format over a vector of OutItem into whole records. The records helper compiles and
 * runs one format per call on a fresh vector, so cases are independent. The expectations cover
 * rounding of the exact binary value, asterisk fills for values that do not fit or are not finite,
 * reversion, positioning, and the FormatError messages for descriptors that cannot write an item.
 */
#include "format/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "format/throws.h"

namespace pelmoran::fmt {
namespace {

using test::thrown;

// Not-a-number and infinity, which edit_F and edit_list_real fill with asterisks.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<std::string> records(const char* format, const std::vector<OutItem>& items) {
  std::vector<std::string> out;
  format_records(Format::compile(format), items, out);
  return out;
}

// Inclusive of both ends, so counting(1, 12) gives 12 items.
std::vector<OutItem> counting(int from, int to) {
  std::vector<OutItem> items;
  for (int i = from; i <= to; ++i) items.emplace_back(std::int32_t{i});
  return items;
}

TEST(EditF, RoomForTheLeadingZeroAndOverflow) {
  // 0.5 with three decimals needs 5 columns with its leading zero; at width 4 the zero is dropped,
  // and a negative value at width 4 has no room at all.
  EXPECT_EQ(edit_F(0.5, 7, 3), "  0.500");
  EXPECT_EQ(edit_F(0.5, 5, 3), "0.500");
  EXPECT_EQ(edit_F(0.5, 4, 3), ".500");
  EXPECT_EQ(edit_F(-0.5, 5, 3), "-.500");
  EXPECT_EQ(edit_F(-0.5, 4, 3), "****");
  EXPECT_EQ(edit_F(1234.5, 7, 3), "*******");
  EXPECT_EQ(edit_F(999.9996, 7, 3), "*******");  // the carry needs an eighth column
  EXPECT_EQ(edit_F(999.9994, 7, 3), "999.999");
  EXPECT_EQ(edit_F(-5.0, 10, 4), "   -5.0000");
  EXPECT_EQ(edit_F(0.0, 10, 4), "    0.0000");
  // With d = 0 the point is still written; at width 1 only the point fits.
  EXPECT_EQ(edit_F(2.0, 5, 0), "   2.");
  EXPECT_EQ(edit_F(0.3, 1, 0), ".");
  EXPECT_EQ(edit_F(0.3, 2, 0), "0.");
}

TEST(EditF, HalvesOfTheExactBinaryValueGoAwayFromZero) {
  // 0.125 is exact in binary, a true half, and rounds away from zero to 0.13.
  EXPECT_EQ(edit_F(0.125, 5, 2), " 0.13");
  EXPECT_EQ(edit_F(-0.125, 5, 2), "-0.13");
  EXPECT_EQ(edit_F(6.625, 5, 2), " 6.63");
  EXPECT_EQ(edit_F(0.5, 3, 0), " 1.");
  EXPECT_EQ(edit_F(-2.5, 3, 0), "-3.");
  EXPECT_EQ(edit_F(-15735.8125, 15, 3), "     -15735.813");
  EXPECT_EQ(edit_F(508.986328125, 12, 8), "508.98632813");
  EXPECT_EQ(edit_F(123456789012345.5, 18, 0), "  123456789012346.");
  // 4503599627370495.5 is exactly representable, just under 2^52, so its half still goes up.
  EXPECT_EQ(edit_F(4503599627370495.5, 20, 0), "   4503599627370496.");
}

TEST(EditF, DecimalLookingTiesAreDecidedByTheBinaryValue) {
  // Each of these lies just below its decimal half in binary, where
  // rounding the scaled product (x*10^d) would go up.
  EXPECT_EQ(edit_F(347.5145, 7, 3), "347.514");
  EXPECT_EQ(edit_F(3.855, 5, 2), " 3.85");
  EXPECT_EQ(edit_F(62.135, 5, 2), "62.13");
  EXPECT_EQ(edit_F(0.93955, 10, 4), "    0.9395");
  EXPECT_EQ(edit_F(-996.9875, 15, 3), "       -996.987");
  EXPECT_EQ(edit_F(2.675, 5, 2), " 2.67");
  // With enough decimals the binary value's own digits show: 0.1 prints as 0.10000000000000000555
  // at 20 decimals.
  EXPECT_EQ(edit_F(1.0000000000000002, 20, 16), "  1.0000000000000002");
  EXPECT_EQ(edit_F(0.1, 30, 20), "        0.10000000000000000555");
  // 1e22 is exact in double, so all its digits appear.
  EXPECT_EQ(edit_F(1e22, 25, 1), "10000000000000000000000.0");
}

TEST(EditF, NoMinusSignOnAValueThatRoundsToZero) {
  // -0.0004 rounds to 0.000 and loses its sign, while -0.0005 rounds to -0.001 and keeps it.
  EXPECT_EQ(edit_F(-0.0004, 7, 3), "  0.000");
  EXPECT_EQ(edit_F(-0.0005, 7, 3), " -0.001");
  EXPECT_EQ(edit_F(-0.0037920397523878, 5, 2), " 0.00");
  // Negative zero prints without a sign too.
  EXPECT_EQ(edit_F(-0.0, 5, 2), " 0.00");
  // -1e-300 rounds to zero, so at width 4 it fits without its minus sign, unlike -0.5 above.
  EXPECT_EQ(edit_F(-1e-300, 4, 3), ".000");
}

TEST(EditF, NotANumberAndInfinityFillTheField) {
  EXPECT_EQ(edit_F(kNaN, 7, 3), "*******");
  EXPECT_EQ(edit_F(kInf, 10, 4), "**********");
  EXPECT_EQ(edit_F(-kInf, 5, 2), "*****");
  // 1e300 is finite but too wide, and gets the same fill.
  EXPECT_EQ(edit_F(1e300, 7, 3), "*******");
}

TEST(EditF, PlusSignUnderSp) {
  std::string out;
  // These overloads append to out, and true asks for a plus sign as SP does; the plus shows even
  // on a rounded zero and takes a column, so 99.5 needs 5 and overflows width 4.
  edit_F(out, 0.5, 7, 3, true);
  edit_F(out, -0.0004, 7, 3, true);
  edit_F(out, 99.5, 4, 1, true);
  EXPECT_EQ(out, " +0.500 +0.000****");
}

TEST(EditI, RightJustifiedOrAsterisks) {
  // Width 1 has no room for 10, nor for a minus sign and a digit.
  EXPECT_EQ(edit_I(10, 1), "*");
  EXPECT_EQ(edit_I(-1, 1), "*");
  EXPECT_EQ(edit_I(7, 1), "7");
  EXPECT_EQ(edit_I(0, 4), "   0");
  EXPECT_EQ(edit_I(-123, 4), "-123");
  EXPECT_EQ(edit_I(-123, 3), "***");
  // The minimum values, whose magnitude has no positive counterpart in the type, still print in
  // full.
  EXPECT_EQ(edit_I(std::numeric_limits<std::int32_t>::min(), 12), " -2147483648");
  EXPECT_EQ(edit_I(std::numeric_limits<long long>::min(), 20), "-9223372036854775808");
  std::string out;
  // With a plus sign, 0 fills width 2 and 10 does not fit.
  edit_I(out, 5, 3, true);
  edit_I(out, 0, 2, true);
  edit_I(out, 10, 2, true);
  EXPECT_EQ(out, " +5+0**");
}

TEST(ListReal, FifteenDigitsInTwentyFiveColumns) {
  // Fifteen significant digits, rounded, in a 25-column field whose last five columns hold the
  // exponent or blanks.
  EXPECT_EQ(edit_list_real(0.5773502691896258), "   0.577350269189626     ");
  EXPECT_EQ(edit_list_real(4.949747468305817), "    4.94974746830582     ");
  EXPECT_EQ(edit_list_real(0.0), "   0.000000000000000     ");
  EXPECT_EQ(edit_list_real(-0.0), "   0.000000000000000     ");
  EXPECT_EQ(edit_list_real(-0.25), "  -0.250000000000000     ");
  EXPECT_EQ(edit_list_real(10.5), "    10.5000000000000     ");
  // Below 0.1 the value is written as 0.ddd followed by D and a signed three-digit exponent.
  EXPECT_EQ(edit_list_real(0.05), "   0.500000000000000D-001");
  EXPECT_EQ(edit_list_real(1.5e20), "   0.150000000000000D+021");
}

TEST(ListReal, NotationFollowsTheRoundedMagnitude) {
  EXPECT_EQ(edit_list_real(0.1), "   0.100000000000000     ");
  // 0.09999999999999999 rounds to 0.1 at fifteen digits, so it stays in fixed form.
  EXPECT_EQ(edit_list_real(0.09999999999999999), "   0.100000000000000     ");
  EXPECT_EQ(edit_list_real(0.0999999999999), "   0.999999999999000D-001");
  EXPECT_EQ(edit_list_real(123456789012345.5), "    123456789012346.     ");
  // 999999999999999.9 rounds to 10^15 at fifteen digits and so takes the exponent form.
  EXPECT_EQ(edit_list_real(999999999999999.9), "   0.100000000000000D+016");
  EXPECT_EQ(edit_list_real(-1e300), "  -0.100000000000000D+301");
  // The smallest subnormal still shows fifteen digits.
  EXPECT_EQ(edit_list_real(5e-324), "   0.494065645841247D-323");
  EXPECT_EQ(edit_list_real(kNaN), std::string(25, '*'));
  EXPECT_EQ(edit_list_real(-kInf), std::string(25, '*'));
}

TEST(ListRecord, ItemsFollowEachOtherWithoutSeparators) {
  const std::vector<OutItem> prior{std::string_view(" PRIOR")};
  EXPECT_EQ(list_record(prior), " PRIOR");
  const std::vector<OutItem> mean{std::string_view("   MEAN "), 4.949747468305817, 0.7};
  // Each real takes its full 25 columns, trailing blanks included, and the next item starts right
  // after them.
  EXPECT_EQ(list_record(mean), "   MEAN     4.94974746830582        0.700000000000000     ");
  const std::vector<OutItem> ints{std::int32_t{42}, std::int8_t{-3}, std::string_view("x ")};
  // A 32-bit integer takes twelve columns and an eight-bit one five.
  EXPECT_EQ(list_record(ints), "          42   -3x ");
  EXPECT_EQ(list_record({}), "");
}

TEST(FormatRecords, ItemsRunningOutStopAtTheNextDataDescriptor) {
  // After the single item the literal " - " is still written, and output stops at 500I4 for want
  // of items.
  EXPECT_EQ(records("('items in subset ',I2,' - ',500I4)", counting(1, 1)),
            std::vector<std::string>{"items in subset  1 - "});
  const std::vector<OutItem> subset{std::int32_t{1}, std::int32_t{3}, std::int32_t{5},
                                    std::int32_t{7}};
  EXPECT_EQ(records("('items in subset ',I2,' - ',500I4)", subset),
            std::vector<std::string>{"items in subset  1 -    3   5   7"});
  // "B" follows the item and is written; "C" lies after the next I2, so it is not.
  EXPECT_EQ(records("('A',I2,'B',I2,'C')", counting(1, 1)), std::vector<std::string>{"A 1B"});
  // A colon stops output when no items remain, dropping the literal after it.
  EXPECT_EQ(records("('x',I2,:,' y')", counting(5, 5)), std::vector<std::string>{"x 5"});
  EXPECT_EQ(records("('heading')", {}), std::vector<std::string>{"heading"});
  // A data descriptor with no items gives one empty record.
  EXPECT_EQ(records("(I4)", {}), std::vector<std::string>{""});
}

TEST(FormatRecords, ReversionStartsANewRecord) {
  // Twelve items on ten I3 fields: with no inner group the format reverts to its start, so the
  // literal repeats on the second record.
  EXPECT_EQ(records("('Primary dimension only - ',10I3)", counting(1, 12)),
            (std::vector<std::string>{"Primary dimension only -   1  2  3  4  5  6  7  8  9 10",
                                      "Primary dimension only -  11 12"}));
  // Reversion goes back to the last group, 2(I1,'-'), not to the leading I2.
  EXPECT_EQ(records("(I2,2(I1,'-'))", counting(1, 7)),
            (std::vector<std::string>{" 12-3-", "4-5-", "6-7-"}));
}

TEST(FormatRecords, EchoOfMoreThanElevenHundredItems) {
  std::vector<OutItem> items;
  // 1102 items are two more than 1100I1 takes, so the format reverts once and 1X opens the second
  // record as well.
  for (int i = 0; i < 1102; ++i) items.emplace_back(std::int8_t(i % 10));
  const auto out = records("(1X,1100I1)", items);
  ASSERT_EQ(out.size(), 2u);
  std::string first = " ";
  for (int i = 0; i < 1100; ++i) first += char('0' + i % 10);
  EXPECT_EQ(out[0], first);
  EXPECT_EQ(out[1], " 01");
}

TEST(FormatRecords, SlashesPositionsAndSigns) {
  // Each slash ends a record, so two slashes in a row leave an empty one.
  EXPECT_EQ(records("('a',/,/,'b')", {}), (std::vector<std::string>{"a", "", "b"}));
  // (/) gives two empty records: the one the slash ends and the final one.
  EXPECT_EQ(records("(/)", {}), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(records("(2/'c')", {}), (std::vector<std::string>{"", "", "c"}));
  // blanks of nX only where something follows
  EXPECT_EQ(records("(I2,5X)", counting(1, 1)), std::vector<std::string>{" 1"});
  EXPECT_EQ(records("(I2,5X,I1)", counting(1, 2)), std::vector<std::string>{" 1     2"});
  // T and TL move back and overwrite: "ab" goes in columns 1 and 2, TR4 jumps to column 7 past the
  // earlier "x", and TL2 puts "z" in column 6.
  EXPECT_EQ(records("(T5,'x',T1,'ab',TR4,'y',TL2,'z')", {}), std::vector<std::string>{"ab  xzy"});
  const std::vector<OutItem> signs{std::int32_t{5}, 0.5, std::int32_t{5}};
  EXPECT_EQ(records("(SP,I3,F6.2,SS,I3)", signs), std::vector<std::string>{" +5 +0.50  5"});
  // $, backslash, BN, BZ and 0P write nothing here.
  EXPECT_EQ(records("($,'a',\\,BN,BZ,0P,'b')", {}), std::vector<std::string>{"ab"});
}

TEST(FormatRecords, CharacterItems) {
  const std::vector<OutItem> text{std::string_view("ab "), std::string_view("ab"),
                                  std::string_view("abc"), std::string_view("ab")};
  // Plain A writes the whole item, A5 right-justifies "ab" in five columns, A1 takes the first
  // character of "abc" (input keeps the rightmost instead), and A2 fits "ab".
  EXPECT_EQ(records("(A,A5,A1,A2)", text), std::vector<std::string>{"ab    aba"
                                                                    "ab"});
  const std::vector<OutItem> title{std::string_view("TITLE")};
  // 1X followed by A6 right-justifies the five letters, giving two leading blanks.
  EXPECT_EQ(records("(1X,A6)", title), std::vector<std::string>{"  TITLE"});
}

TEST(FormatRecords, ItemsThatTheDescriptorCannotWrite) {
  const std::vector<OutItem> real{0.5};
  const std::vector<OutItem> integer{std::int32_t{1}};
  const std::vector<OutItem> text{std::string_view("a")};
  EXPECT_EQ(thrown<FormatError>([&] { records("(I4)", real); }), "I4 cannot write a real item");
  EXPECT_EQ(thrown<FormatError>([&] { records("(F7.3)", integer); }),
            "F7.3 cannot write an integer item");
  EXPECT_EQ(thrown<FormatError>([&] { records("(F7.3)", text); }),
            "F7.3 cannot write a character item");
  EXPECT_EQ(thrown<FormatError>([&] { records("(A)", integer); }),
            "A cannot write an integer item");
  // E editing and a nonzero scale factor are refused for output.
  EXPECT_EQ(thrown<FormatError>([&] { records("(E12.4)", real); }),
            "E12.4 is not available for output");
  EXPECT_EQ(thrown<FormatError>([&] { records("(2P,F7.3)", real); }),
            "2P is not available for output");
  // A format made only of literals cannot take an item.
  EXPECT_EQ(thrown<FormatError>([&] { records("('x')", real); }), "format has no data descriptor");
}

// A group of moves alone writes what its descriptors one by one write.
TEST(FormattedOutput, CollapsedGroupsWriteAsTheirExpansion) {
  const std::vector<OutItem> items = counting(1, 3);
  EXPECT_EQ(records("(I1,3(1X),I1,2(TL1,TR2),I2)", items),
            records("(I1,1X,1X,1X,I1,TL1,TR2,TL1,TR2,I2)", items));
  EXPECT_EQ(records("(SP,I2,2(S),I2,2(SP),I2)", items), records("(SP,I2,S,S,I2,SP,SP,I2)", items));
  EXPECT_EQ(records("(I2,2(:,1X),I2)", counting(1, 1)),
            records("(I2,:,1X,:,1X,I2)", counting(1, 1)));
  // Huge X counts followed by T1 write nothing extra.
  EXPECT_EQ(records("(I2,32767(32767(32767(X))),T1,I2)", items), records("(I2,T1,I2)", items));
}

}  // namespace
}  // namespace pelmoran::fmt
