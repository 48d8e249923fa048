// The page's plots and numbers from values a results file may hold at the
// edges of a double: every axis ends with a bounded number of ticks (a log
// axis from 0 once counted decades from minus infinity for ever), and a
// number is written whole, however many digits it has.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "tools/report/page_text.h"
#include "tools/report/svg.h"

namespace pelmoran::report_tool {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Plot, AxesAtTheEdgesOfADoubleEndWithFewTicks) {
  const struct {
    const char* name;
    Axis axis;
  } cases[] = {
      {"log from zero", {0.0, 10.0, "", true}},
      {"log from the smallest subnormal to the largest double", {5e-324, DBL_MAX, "", true}},
      {"log from minus infinity", {-kInf, 1.0, "", true}},
      {"linear across the whole range", {-DBL_MAX, DBL_MAX, "", false}},
      {"linear, a span below the resolution", {1e300, std::nextafter(1e300, 2e300), "", false}},
      {"linear, subnormal span", {0.0, 5e-324, "", false}},
      {"linear, infinite and not a number", {-kInf, NAN, "", false}},
      {"linear, upside down", {1.0, -1.0, "", false}},
      {"whole numbers past 2^53", {1e17, 1e17 + 10.0, "", false, true}},
      {"whole numbers, the widest span", {-DBL_MAX, DBL_MAX, "", false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plot p;
    p.x = {0, 1, "x", false};
    p.y = c.axis;
    p.y_right = c.axis;
    p.series.push_back({{{0.0, 1.0}, {0.5, 1e308}, {1.0, kInf}}, "c1", "", Series::Shape::Line});
    const std::string svg = render(p);
    // The x axis has its 4 to 6 ticks; each y axis at most 40.
    EXPECT_LE(count(svg, "class=\"tick\""), 6u + 2 * 40u);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
  }
}

TEST(Plot, TickValuesRiseAndStayFewWhateverTheRange) {
  for (const auto& [lo, hi] : {std::pair{0.0, 1.0},
                               {-DBL_MAX, DBL_MAX},
                               {1e300, 1.0000000000000002e300},
                               {0.0, 5e-324},
                               {-1e-310, 1e-310},
                               {1e15, 1e15 + 3}}) {
    const std::vector<double> ticks = nice_ticks(lo, hi, 4);
    EXPECT_LE(ticks.size(), 40u) << lo << " " << hi;
    for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_GT(ticks[i], ticks[i - 1]);
  }
  EXPECT_EQ(nice_ticks(0.0, 1.0, 4), (std::vector<double>{0.0, 0.25, 0.5, 0.75, 1.0}));
}

TEST(Plot, LargeTicksShowTheirExponent) {
  EXPECT_EQ(tick_text(5e299, 5e299), "5e299");
  EXPECT_EQ(tick_text(-2.5e12, 5e11), "\u22122.5e12");
  EXPECT_EQ(tick_text(-2000, 100), "\u22122000");
  EXPECT_EQ(tick_text(0.25, 0.25), "0.25");
}

// The labels of a log axis's ticks, read from the picture: the texts that
// start beside the right-hand frame.
std::vector<std::string> right_axis_labels(const std::string& svg) {
  std::vector<std::string> labels;
  const std::regex label("text-anchor=\"start\">([^<]*)</text>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator();
       ++it)
    labels.push_back((*it)[1]);
  return labels;
}

// Small decades read as powers of ten, never as a run of zeros or as 0;
// those near 1 as plain numbers.
TEST(Plot, LogTicksNameEveryDecadeReadably) {
  Plot p;
  p.x = {1, 20, "EM cycle", false, true};
  p.y = {-20000, -19000, "Log-likelihood", false};
  p.y_right = Axis{1e-6, 10, "Largest change (log scale)", true};
  EXPECT_EQ(right_axis_labels(render(p)),
            (std::vector<std::string>{"1e\u22126", "1e\u22125", "1e\u22124", "1e\u22123", "0.01",
                                      "0.1", "1", "10"}));
  p.y_right = Axis{1, 1e5, "", true};
  EXPECT_EQ(right_axis_labels(render(p)),
            (std::vector<std::string>{"1", "10", "100", "1000", "1e4", "1e5"}));
}

TEST(PageText, NumbersAreWrittenWhole) {
  for (const double v : {1e60, -1e200, DBL_MAX}) {
    const std::string text = fixed(v, 3);
    EXPECT_TRUE(std::regex_match(text, std::regex("(&#8722;)?[0-9]{60,309}\\.000"))) << text;
  }
  EXPECT_EQ(decimals_text(1e100, 1).size(), 101u + 2u);
  EXPECT_EQ(fixed(-0.5, 2), "&#8722;0.50");
  EXPECT_EQ(fixed(NAN, 2), "&#8212;");
}

}  // namespace
}  // namespace pelmoran::report_tool
