// Numbered rows and the run files' layouts: what write_numbered writes,
// read_numbered gives back at the written precision, continuation records
// included; the reader names the line and field of a row that does not
// hold what it should.
#include "format/rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "format/recording_sink.h"
#include "format/run_file_formats.h"
#include "format/throws.h"

namespace pelmoran::fmt {
namespace {

using test::thrown;

// Spread over the field's range, signs mixed, halves of the last decimal
// among them so that rounding is exercised.
std::vector<double> spread(std::size_t n) {
  std::vector<double> v;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) * 0.3175 - 4.0;
    v.push_back(i % 3 == 0 ? x + 0.0005 : x);
  }
  return v;
}

std::string file_text(const std::vector<std::string>& records) {
  std::string text;
  for (const std::string& r : records) text += r + "\r\n";
  return text;
}

TEST(NumberedRows, RunFileLayoutsKnowTheirFields) {
  EXPECT_EQ(score_rows().per_record(), 30);
  EXPECT_EQ(parameter_rows().per_record(), 40);
  ASSERT_EQ(score_rows().leading().size(), 1u);
  EXPECT_EQ(score_rows().leading()[0].name, "I4");
  const NumberedRows two("(I4,I6,1X,40F7.3)");
  ASSERT_EQ(two.leading().size(), 2u);
  EXPECT_EQ(two.leading()[1].column, 4u);
  EXPECT_EQ(two.values_in("   1     2  0.100  0.200 -0.3"), 3u);
  EXPECT_EQ(two.values_in("   1     2    "), 0u);
  for (const char* bad : {"(I4)", "(F8.3,I4)", "(I4,F8.3,F7.3)", "(I4,2A3)"}) {
    EXPECT_THROW(NumberedRows{bad}, FormatError) << bad;
  }
}

// Rows of 1, a full record's worth, one past it and over two records past
// it, under both layouts; a value too wide for its field comes back as none.
TEST(NumberedRows, WhatIsWrittenReadsBackAtTheWrittenPrecision) {
  struct Case {
    const char* name;
    const NumberedRows& rows;
    std::size_t count;
    int width;  // of the value fields, each with 3 decimals
  };
  const Case cases[] = {
      {"score, 2", score_rows(), 2, 8},
      {"score, 30", score_rows(), 30, 8},
      {"score, 31", score_rows(), 31, 8},
      {"score, 65", score_rows(), 65, 8},
      {"parameters, 1", parameter_rows(), 1, 7},
      {"parameters, 40", parameter_rows(), 40, 7},
      {"parameters, 41", parameter_rows(), 41, 7},
      {"parameters, 85", parameter_rows(), 85, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> values = spread(c.count);
    values.back() = -123456.0;  // does not fit F8.3 or F7.3
    RecordingSink sink;
    write_numbered(sink, c.rows, 17, values);
    write_numbered(sink, c.rows, 18, {0.25});
    const auto per = static_cast<std::size_t>(c.rows.per_record());
    ASSERT_EQ(sink.records.size(), (c.count + per - 1) / per + 1);

    InputFile in = input_from_string("T.SCR", file_text(sink.records));
    const auto back = read_numbered(in, c.rows, 17, c.count);
    ASSERT_EQ(back.size(), c.count);
    for (std::size_t i = 0; i + 1 < c.count; ++i) {
      ASSERT_TRUE(back[i].has_value()) << i;
      EXPECT_EQ(*back[i], std::stod(edit_F(values[i], c.width, 3))) << i;
    }
    EXPECT_FALSE(back.back().has_value());
    EXPECT_EQ(read_numbered(in, c.rows, 18, 1), std::vector<std::optional<double>>{0.25});
    EXPECT_TRUE(in.at_end());
  }
}

// From 10,000 on a record number shows as asterisks; it is taken for the
// one expected, on every record of the row.
TEST(NumberedRows, NumbersTooWideForTheirFieldAreTakenAsExpected) {
  RecordingSink sink;
  write_numbered(sink, score_rows(), 12345, spread(31));
  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[1].substr(0, 4), "****");
  InputFile in = input_from_string("T.SCR", file_text(sink.records));
  EXPECT_EQ(read_numbered(in, score_rows(), 12345, 31).size(), 31u);
}

TEST(NumberedRows, RowsThatDoNotHoldTheirShareNameLineAndField) {
  RecordingSink sink;
  write_numbered(sink, score_rows(), 4, spread(33));
  const std::string first = sink.records[0], second = sink.records[1];
  ASSERT_EQ(second.size(), 4u + 3 * 8);
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      {first + "\r\n" + "   5" + second.substr(4) + "\r\n",
       "line 2: '   5' in field I4 where 4 was expected"},
      {first + "\r\n" + second.substr(0, 20) + "\r\n", "line 2: 2 values where 3 were expected"},
      {first + "\r\n" + second + "   1.000\r\n", "line 2: 4 values where 3 were expected"},
      {first.substr(0, 4 + 8 * 29) + "\r\n" + second + "\r\n",
       "line 1: 29 values where 30 were expected"},
      {first + "\r\n" + second.substr(0, 12) + "   x.500" + second.substr(20) + "\r\n",
       "line 2: invalid character 'x' in field F8.3"},
      {first + "\r\n" + second.substr(0, 12) + "  ***000" + second.substr(20) + "\r\n",
       "line 2: invalid character '*' in field F8.3"},
      {first + "\r\n", "line 2: end of file during read"},
  };
  for (const Case& c : cases) {
    InputFile in = input_from_string("T.SCR", c.text);
    EXPECT_EQ(thrown<IoError>([&] { read_numbered(in, score_rows(), 4, 33); }),
              "PELMORAN: T.SCR: " + c.message);
  }
}

}  // namespace
}  // namespace pelmoran::fmt
