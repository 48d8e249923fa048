// Whole runs of small problems: the closing reports checked against
// figures the test computes itself from the responses and, after a single
// cycle, from the starting values that the only E-step used.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "input/problem_writer.h"
#include "input/quadrature.h"
#include "numeric/normal.h"
#include "report/captured_files.h"
#include "run_program.h"

namespace pelmoran::test {
namespace {

// Five items, three categories at most; items 1-2 in the first specific
// subset, 3-4 in the second, item 5 in none (primary only, or excluded
// with IMISS = 1). Records end with a weight.
struct Problem {
  int UNI = 2, RATING = 0, IMISS = 0, NIT = 1;
  std::vector<int> ncat{3, 3, 3, 2, 3};
  int NOR = 30;
  std::vector<std::vector<int>> responses;  // [record][item], 0 = none
  std::vector<double> weights;

  int N() const { return static_cast<int>(ncat.size()); }
  int subset_of(int J) const { return J <= 2 ? 2 : J <= 4 ? 3 : 1; }
  bool deleted(int J) const { return subset_of(J) == 1 && IMISS == 1; }
};

void simulate(Problem& p, unsigned seed) {
  std::mt19937 rng(seed);
  const double weight[] = {1.0, 0.5, 1.5, 2.25};
  for (int C = 0; C < p.NOR; ++C) {
    std::vector<int> row;
    for (int J = 1; J <= p.N(); ++J) {
      const int ncat = p.ncat[static_cast<std::size_t>(J - 1)];
      // Record 1 answers category 1 throughout, so every item has an
      // observed-proportions row.
      row.push_back(C == 0 ? 1 : static_cast<int>(rng() % static_cast<unsigned>(ncat + 1)));
    }
    p.responses.push_back(row);
    p.weights.push_back(weight[rng() % 4]);
  }
}

std::string problem_file(const Problem& p) {
  ProblemFile f{.title1 = "Final reports",
                .title2 = "small problem",
                .categories = p.ncat,
                .subsets = {{1, 2}, {3, 4}},
                .cycles = p.NIT,
                .unidimensional = p.UNI == 1,
                .scores = true,
                .rating = p.RATING == 1,
                .exclude_unlisted = p.IMISS == 1,
                .weights = p.weights};
  for (const auto& row : p.responses) {
    for (int o : row) f.responses.push_back(static_cast<std::int8_t>(o));
  }
  return problem_text(f);
}

// The starting values in closed form: loadings 0.5 on the primary and
// the item's own specific dimension, thresholds -1 and +1 (rating scale:
// location 0, category parameters -1 and +1), slopes and intercepts
// divided by the root of the unique variance.
struct StartItem {
  double a1 = 0.0, a2 = 0.0;
  std::vector<double> b;  // boundaries 1..NCAT-1
};

StartItem start_item(const Problem& p, int J) {
  StartItem s;
  if (p.deleted(J)) return s;
  const bool specific = p.UNI != 1 && p.subset_of(J) > 1;
  const double root = std::sqrt(specific ? 0.5 : 0.75);
  s.a1 = 0.5 / root;
  s.a2 = specific ? 0.5 / root : 0.0;
  const int ncat = p.ncat[static_cast<std::size_t>(J - 1)];
  const double ladder[] = {-1.0, 1.0};
  for (int k = 1; k < ncat; ++k) {
    s.b.push_back(p.RATING == 0 ? ladder[k - 1] / root : ladder[k - 1]);
  }
  return s;
}

// Probability of response o (0: none) at the dimension values x[1..3].
double response_probability(const Problem& p, const StartItem& s, int J, int o, const double* x) {
  if (o == 0 || p.deleted(J)) return 1.0;
  const double z = x[1] * s.a1 + x[p.subset_of(J)] * s.a2;
  const auto k = static_cast<std::size_t>(o);
  const double upper = k <= s.b.size() ? PHI(z + s.b[k - 1]) : 1.0;
  const double lower = k > 1 ? PHI(z + s.b[k - 2]) : 0.0;
  return upper - lower;
}

// Marginal probability of every record under the starting values, summed
// over the full grid of the model's dimensions, without the bi-factor
// reduction and without any scale factor.
std::vector<double> start_probabilities(const Problem& p) {
  RunState grid;
  grid.X.resize(grid.M);
  grid.W.resize(grid.M);
  build_grid(grid);
  std::vector<StartItem> items;
  for (int J = 1; J <= p.N(); ++J) items.push_back(start_item(p, J));
  const int specific_nodes = p.UNI == 1 ? 1 : grid.M;
  std::vector<double> prob;
  for (const auto& row : p.responses) {
    double total = 0.0;
    for (int q1 = 1; q1 <= grid.M; ++q1)
      for (int q2 = 1; q2 <= specific_nodes; ++q2)
        for (int q3 = 1; q3 <= specific_nodes; ++q3) {
          const double x[4] = {0.0, grid.X(q1), grid.X(q2), grid.X(q3)};
          double like = grid.W(q1) * (p.UNI == 1 ? 1.0 : grid.W(q2) * grid.W(q3));
          for (int J = 1; J <= p.N(); ++J) {
            const std::size_t j = static_cast<std::size_t>(J - 1);
            like *= response_probability(p, items[j], J, row[j], x);
          }
          total += like;
        }
    prob.push_back(total);
  }
  return prob;
}

// The rows of a table: item number, then the values in fields of 7
// columns starting at column `from`.
using Table = std::map<int, std::vector<double>>;

Table rows_after(const std::vector<std::string>& r, const std::string& heading,
                 std::size_t from = 4) {
  Table t;
  std::size_t i = 0;
  while (i < r.size() && r[i] != heading) ++i;
  for (i += 2; i < r.size() && !r[i].empty(); ++i) {
    std::vector<double>& v = t[std::stoi(r[i].substr(0, 4))];
    for (std::size_t c = from; c < r[i].size(); c += 7) v.push_back(std::stod(r[i].substr(c, 7)));
  }
  return t;
}

std::size_t index_of(const std::vector<std::string>& r, const std::string& line) {
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (r[i] == line) return i;
  }
  return r.size();
}

struct RunFilesRead {
  std::vector<std::string> out, prm, scr, icc, screen;
};

RunFilesRead run(const Problem& p, const std::string& name) {
  ScratchDir dir(name);
  test::spit(dir / "T.DEF", problem_file(p));
  const auto o = run_pelmoran(dir, "T");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  for (const char* f : {"T.DEF", "T.OUT", "T.SCR", "T.ICC", "T.PRM", "quad"}) {
    EXPECT_TRUE(dir.has(f)) << f;
  }
  return {records_of(test::slurp(dir / "T.OUT")), records_of(test::slurp(dir / "T.PRM")),
          records_of(test::slurp(dir / "T.SCR")), records_of(test::slurp(dir / "T.ICC")),
          records_of(o.out, "\n")};
}

void expect_closing_order(const std::vector<std::string>& out) {
  std::size_t last_iteration = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i].rfind("iteration ", 0) == 0) last_iteration = i;
  }
  std::size_t previous = last_iteration;
  for (const char* heading :
       {"final item thresholds", "final item factor loadings", "N(j) and observed proportions",
        "expected proportions", "likelihood ratio chi-square statistics",
        " SUMMARY STATISTICS FOR SCORE ESTIMATES"}) {
    const std::size_t at = index_of(out, heading);
    EXPECT_LT(at, out.size()) << heading;
    EXPECT_GT(at, previous) << heading;
    previous = at;
  }
}

// From the first closing heading on, the screen shows what the output file
// holds, each formatted record without its printer-control blank.
void expect_screen_shows_closing_blocks(const RunFilesRead& r) {
  const std::string first = "final item thresholds";
  const std::size_t in_file = index_of(r.out, first), on_screen = index_of(r.screen, first);
  ASSERT_LT(in_file, r.out.size());
  ASSERT_LT(on_screen, r.screen.size());
  std::vector<std::string> shown;
  for (std::size_t i = in_file; i < r.out.size(); ++i) {
    const std::string& rec = r.out[i];
    shown.push_back(!rec.empty() && rec[0] == ' ' ? rec.substr(1) : rec);
  }
  EXPECT_EQ(std::vector<std::string>(r.screen.begin() + static_cast<std::ptrdiff_t>(on_screen),
                                     r.screen.end()),
            shown);
}

// Reported loadings and thresholds are the parameter file's slopes and
// intercepts over sqrt(1 + sum of squared slopes); the printed precision
// of both sides bounds the difference.
void expect_conversion(const Table& slopes, const Table& intercepts, const Table& loadings,
                       const Table& thresholds) {
  for (const auto& [J, a] : slopes) {
    double V = 1.0;
    for (double s : a) V += s * s;
    ASSERT_EQ(loadings.count(J), 1u) << J;
    ASSERT_EQ(loadings.at(J).size(), a.size());
    for (std::size_t K = 0; K < a.size(); ++K)
      EXPECT_NEAR(loadings.at(J)[K], a[K] / std::sqrt(V), 2e-3) << J;
    const std::vector<double>& b = intercepts.at(J);
    ASSERT_EQ(thresholds.at(J).size(), b.size());
    for (std::size_t k = 0; k < b.size(); ++k)
      EXPECT_NEAR(thresholds.at(J)[k], b[k] / std::sqrt(V), 2e-3) << J;
  }
}

// Weighted proportions of the records that answer the item, and their
// weighted count truncated; expected proportions from the thresholds.
void expect_proportions(const Problem& p, const Table& observed, const Table& expected,
                        const Table& thresholds) {
  for (const auto& [J, values] : observed) {
    std::vector<double> sum(static_cast<std::size_t>(p.ncat[static_cast<std::size_t>(J - 1)]), 0.0);
    double n = 0.0;
    for (int C = 0; C < p.NOR; ++C) {
      const int o = p.responses[static_cast<std::size_t>(C)][static_cast<std::size_t>(J - 1)];
      if (o == 0) continue;
      sum[static_cast<std::size_t>(o - 1)] += p.weights[static_cast<std::size_t>(C)];
      n += p.weights[static_cast<std::size_t>(C)];
    }
    ASSERT_EQ(values.size(), sum.size() + 1) << J;  // the count's field, then the proportions
    EXPECT_EQ(values[0], std::floor(n)) << J;
    for (std::size_t k = 0; k < sum.size(); ++k)
      EXPECT_NEAR(values[k + 1], sum[k] / n, 5e-4 + 1e-9) << J;
    const std::vector<double>& g = thresholds.at(J);
    const std::vector<double>& e = expected.at(J);
    ASSERT_EQ(e.size(), g.size() + 1) << J;
    for (std::size_t k = 0; k <= g.size(); ++k) {
      const double up = k < g.size() ? PHI(g[k]) : 1.0;
      const double low = k > 0 ? PHI(g[k - 1]) : 0.0;
      EXPECT_NEAR(e[k], up - low, 1e-3) << J;
    }
  }
}

// The chi-square line: "chi square = " F10.4, "  df = " I4, " log L =" F15.3.
struct ChiLine {
  double chi;
  int df;
  std::string logl;
};

ChiLine chi_line(const std::vector<std::string>& out) {
  for (const std::string& r : out) {
    if (r.rfind("chi square = ", 0) == 0)
      return {std::stod(r.substr(13, 10)), std::stoi(r.substr(30, 4)), r.substr(42)};
  }
  ADD_FAILURE() << "no chi-square line";
  return {};
}

std::string last_iteration_logl(const std::vector<std::string>& out) {
  std::string logl;
  for (const std::string& r : out) {
    if (r.rfind("iteration ", 0) == 0) logl = r.substr(24, 15);
  }
  return logl;
}

void expect_chi_square(const Problem& p, const ChiLine& line) {
  const std::vector<double> P = start_probabilities(p);
  double total = 0.0;
  for (double w : p.weights) total += w;
  double chi = 0.0, logl = 0.0;
  for (std::size_t C = 0; C < P.size(); ++C) {
    const double R = p.weights[C];
    chi += R * std::log(R / (total * P[C]));
    logl += R * std::log(P[C]);
  }
  EXPECT_NEAR(line.chi, 2.0 * chi, 0.5e-4 + 1e-7);
  EXPECT_NEAR(std::stod(line.logl), logl, 0.5e-3 + 1e-7);
}

std::vector<int> items_of(const Table& t) {
  std::vector<int> v;
  for (const auto& [J, values] : t) v.push_back(J);
  return v;
}

TEST(FinalReports, AgreeWithIndependentFigures) {
  struct Case {
    const char* name;
    int UNI, RATING, IMISS, NIT;
  };
  for (const Case& c : {Case{"bi-factor", 2, 0, 0, 1}, Case{"item 5 excluded", 2, 0, 1, 1},
                        Case{"unidimensional", 1, 0, 0, 1}, Case{"rating scale", 2, 1, 0, 1},
                        Case{"four cycles", 2, 0, 1, 4}}) {
    SCOPED_TRACE(c.name);
    Problem p;
    p.UNI = c.UNI;
    p.RATING = c.RATING;
    p.IMISS = c.IMISS;
    p.NIT = c.NIT;
    if (c.RATING == 1) p.ncat = {3, 3, 3, 3, 3};
    simulate(p, 11);
    const RunFilesRead r =
        run(p, std::string("final_") + std::to_string(c.UNI) + std::to_string(c.RATING) +
                   std::to_string(c.IMISS) + std::to_string(c.NIT));
    expect_closing_order(r.out);
    expect_screen_shows_closing_blocks(r);

    const Table thresholds = rows_after(r.out, "final item thresholds");
    const Table loadings = rows_after(r.out, "final item factor loadings");
    const Table observed = rows_after(r.out, "N(j) and observed proportions");
    const Table expected = rows_after(r.out, "expected proportions", 11);
    const Table intercepts = rows_after(r.prm, " intercepts");
    const Table slopes = rows_after(r.prm, " slopes");
    const std::vector<int> reported =
        c.IMISS == 1 ? std::vector<int>{1, 2, 3, 4} : std::vector<int>{1, 2, 3, 4, 5};
    for (const Table* t : {&thresholds, &loadings, &observed, &expected, &intercepts, &slopes}) {
      EXPECT_EQ(items_of(*t), reported);
    }
    expect_conversion(slopes, intercepts, loadings, thresholds);
    expect_proportions(p, observed, expected, thresholds);

    const ChiLine line = chi_line(r.out);
    EXPECT_EQ(line.logl, last_iteration_logl(r.out));
    if (c.NIT == 1) expect_chi_square(p, line);

    EXPECT_EQ(r.scr.size(), static_cast<std::size_t>(p.NOR * (c.UNI == 1 ? 1 : 2)));
    std::size_t icc = 27;
    for (int n : p.ncat) icc += 6 + 21 * static_cast<std::size_t>(n - 1);
    EXPECT_EQ(r.icc.size(), icc);
    EXPECT_EQ(index_of(r.icc, "Item Characteristic Curve for Item -   5"), icc - 27 - 6 - 21 * 2);
  }
}

// Ten three-category items and 200 records: 30 parameters with one
// dimension, 40 in the bi-factor model.
TEST(FinalReports, DegreesOfFreedomAndScoreRecords) {
  struct Case {
    int UNI, DF;
    std::size_t per_pattern;
  };
  for (const Case& c : {Case{1, 169, 1}, Case{2, 159, 2}}) {
    SCOPED_TRACE(c.UNI == 1 ? "unidimensional" : "bi-factor");
    ProblemFile f{.title1 = "Degrees of freedom",
                  .title2 = "ten items",
                  .categories = std::vector<int>(10, 3),
                  .subsets = {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}},
                  .cycles = 1,
                  .unidimensional = c.UNI == 1,
                  .scores = true};
    std::mt19937 rng(3);
    for (int C = 0; C < 200; ++C) {
      for (int J = 0; J < 10; ++J) f.responses.push_back(static_cast<std::int8_t>(1 + rng() % 3));
    }
    const std::string def = problem_text(f);
    ScratchDir dir("df" + std::to_string(c.UNI));
    test::spit(dir / "T.DEF", def);
    ASSERT_EQ(run_pelmoran(dir, "T").status, 0);
    EXPECT_EQ(chi_line(records_of(test::slurp(dir / "T.OUT"))).df, c.DF);
    const auto scores = records_of(test::slurp(dir / "T.SCR"));
    ASSERT_EQ(scores.size(), 200 * c.per_pattern);
    EXPECT_EQ(scores[c.per_pattern].substr(0, 4), "   2");
  }
}

}  // namespace
}  // namespace pelmoran::test
