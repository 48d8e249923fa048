#include "report/parameters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "format/run_file_formats.h"
#include "report/captured_files.h"

namespace pelmoran::test {
namespace {

RunState make_state(int N, int T, int H, int RATING, const std::vector<int>& ncat) {
  RunState S;
  S.N = N;
  S.T = T;
  S.H = H;
  S.RATING = RATING;
  S.allocate_model();
  for (int J = 1; J <= N; ++J) S.NCAT(J) = ncat[static_cast<std::size_t>(J - 1)];
  return S;
}

void report(RunState& S, CapturedFiles& files) {
  convert_final_parameters(S);
  write_parameter_report(S, files.F);
}

// Item rows (I4 first) lose their first column on the screen; the
// list-directed headings show as they are.
std::vector<std::string> as_shown(const std::vector<std::string>& out) {
  std::vector<std::string> shown;
  for (const std::string& r : out) {
    const bool row = r.size() > 4 && r.compare(0, 3, "   ") == 0;
    shown.push_back(row ? r.substr(1) : r);
  }
  return shown;
}

TEST(ParameterReport, GradedTablesAndParameterFile) {
  RunState S = make_state(4, 3, 2, 0, {3, 2, 3, 3});
  S.A(1, 1) = 0.57735;  // V = 4/3: loading 0.5
  S.B(1, 1) = -1.1547;
  S.B(1, 2) = 0.5;
  S.A(2, 1) = 0.70711;  // V = 2: loadings 0.5 and 0.5
  S.A(2, 2) = 0.70711;
  S.B(2, 1) = 0.3;
  S.DELETE = {3};  // all its parameters stay 0.0
  S.ND = 1;
  S.A(4, 1) = 0.5;  // first threshold exactly 0.0
  S.B(4, 2) = 0.8;
  CapturedFiles files("graded_report");
  report(S, files);
  const std::vector<std::string> out{"",
                                     "",
                                     "final item thresholds",
                                     "",
                                     "   1 -1.000  0.433",
                                     "   2  0.212",
                                     "",
                                     "",
                                     "",
                                     "final item factor loadings",
                                     "",
                                     "   1  0.500  0.000",
                                     "   2  0.500  0.500",
                                     "   4  0.447  0.000",
                                     "",
                                     "",
                                     "N(j) and observed proportions",
                                     ""};
  EXPECT_EQ(files.out(), out);
  EXPECT_EQ(files.screen(), as_shown(out));
  const std::vector<std::string> prm{
      " intercepts", "", "   1 -1.155  0.500", "   2  0.300",        "   4  0.000  0.800", "",
      " slopes",     "", "   1  0.577  0.000", "   2  0.707  0.707", "   4  0.500  0.000"};
  EXPECT_EQ(files.prm(), prm);
}

// A deleted rating-scale item keeps the shared category parameters as its
// thresholds (V = 1, location 0.0) but has no loading and no parameters.
TEST(ParameterReport, RatingScaleDeletedItemShowsTheCategoryParameters) {
  RunState S = make_state(2, 3, 2, 1, {3, 3});
  S.D(1) = -0.6;
  S.D(2) = 0.6;
  S.A(1, 1) = 0.8;  // V = 1.64
  S.B(1, 1) = 0.2;
  S.DELETE = {2};
  S.ND = 1;
  CapturedFiles files("rating_report");
  report(S, files);
  const std::vector<std::string> out{"",
                                     "",
                                     "final item thresholds",
                                     "",
                                     "   1 -0.312  0.625",
                                     "   2 -0.600  0.600",
                                     "",
                                     "",
                                     "",
                                     "final item factor loadings",
                                     "",
                                     "   1  0.625  0.000",
                                     "",
                                     "",
                                     "N(j) and observed proportions",
                                     ""};
  EXPECT_EQ(files.out(), out);
  const std::vector<std::string> prm{" intercepts", "", "   1 -0.400  0.800", "",
                                     " slopes",     "", "   1  0.800  0.000"};
  EXPECT_EQ(files.prm(), prm);
}

TEST(ParameterReport, ParameterFileHasItsHeadingsWhenNoItemQualifies) {
  RunState S = make_state(2, 3, 2, 0, {3, 3});
  S.DELETE = {1, 2};
  S.ND = 2;
  CapturedFiles files("empty_prm");
  report(S, files);
  EXPECT_TRUE(files.F.PRM.is_open()) << "closing is the caller's";
  EXPECT_EQ(files.prm_text(), " intercepts\r\n\r\n\r\n slopes\r\n\r\n");
}

TEST(ParameterReport, SecondCallRepeatsTheRecords) {
  RunState S = make_state(2, 3, 2, 0, {3, 2});
  S.A(1, 1) = 0.6;
  S.B(1, 1) = -0.4;
  S.B(1, 2) = 0.9;
  S.A(2, 1) = 0.3;
  S.A(2, 2) = 0.2;
  S.B(2, 1) = 0.1;
  convert_final_parameters(S);
  test::expect_second_call_repeats_the_records("parameters",
                                               [&](RunFiles& F) { write_parameter_report(S, F); });
}

std::string row(int J, const std::vector<double>& values) {
  char field[32];
  std::snprintf(field, sizeof field, "%4d", J);
  std::string r = field;
  for (double v : values) {
    std::snprintf(field, sizeof field, "%7.3f", v);
    r += field;
  }
  return r;
}

// 44 thresholds and 45 loadings: 40 values to a record, the rest on a
// further record that starts with the item number again.
TEST(ParameterReport, LongRowsContinueWithTheItemNumber) {
  RunState S = make_state(1, 45, 45, 0, {45});
  S.A(1, 1) = 0.75;  // sqrt(V) = 1.25
  std::vector<double> gamma, b;
  for (int k = 1; k <= 44; ++k) {
    S.B(1, k) = k / 100.0;
    b.push_back(k / 100.0);
    gamma.push_back(0.008 * k);
  }
  std::vector<double> alpha(45, 0.0), a(45, 0.0);
  alpha[0] = 0.6;
  a[0] = 0.75;
  CapturedFiles files("long_rows");
  report(S, files);
  auto split = [](const std::vector<double>& v) {
    return std::vector<std::string>{row(1, {v.begin(), v.begin() + 40}),
                                    row(1, {v.begin() + 40, v.end()})};
  };
  const std::vector<std::string> out = files.out();
  ASSERT_EQ(out.size(), 17u);
  EXPECT_EQ(std::vector<std::string>(out.begin() + 4, out.begin() + 6), split(gamma));
  EXPECT_EQ(std::vector<std::string>(out.begin() + 11, out.begin() + 13), split(alpha));
  const std::vector<std::string> prm = files.prm();
  ASSERT_EQ(prm.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(prm.begin() + 2, prm.begin() + 4), split(b));
  EXPECT_EQ(std::vector<std::string>(prm.begin() + 7, prm.begin() + 9), split(a));

  // Read back under the layout they were written with, the continued rows
  // give every intercept and slope again.
  const auto read_back = [&](std::size_t first, std::size_t count) {
    fmt::InputFile in =
        fmt::input_from_string("T.PRM", prm[first] + "\r\n" + prm[first + 1] + "\r\n");
    std::vector<double> values;
    for (const auto& v : fmt::read_numbered(in, fmt::parameter_rows(), 1, count)) {
      values.push_back(v.value());
    }
    return values;
  };
  EXPECT_EQ(read_back(2, 44), b);
  EXPECT_EQ(read_back(7, 45), a);
}

}  // namespace
}  // namespace pelmoran::test
