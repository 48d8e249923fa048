#include "tools/study/bootstrap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "base/files.h"
#include "base/version.h"
#include "input/read_input.h"
#include "model/factor_metric.h"
#include "report/json_values.h"
#include "run/run_files.h"
#include "run/run_state.h"
#include "estimation/dimensionality.h"
#include "tools/common/tool.h"
#include "tools/report/results_json.h"
#include "tools/simulate/random.h"
#include "tools/study/design.h"
#include "tools/study/runner.h"

namespace pelmoran::study_tool {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// The two-sided 95% point of the normal distribution.
constexpr double kZ95 = 1.959963984540054;
// The random streams of one replication's seed.
enum Stream : std::uint64_t { kPersons = 1, kAnswers };

// Standard output stays free of what the reader would echo.
struct Discard {
  std::FILE* f = std::fopen("/dev/null", "w");
  ~Discard() {
    if (f != nullptr) std::fclose(f);
  }
};

// The problem file read the way the program reads it.
std::unique_ptr<RunState> read_problem(const std::string& path) {
  Discard nowhere;
  if (nowhere.f == nullptr) throw tools::ToolError("cannot open /dev/null");
  RunFiles F;
  F.screen = fmt::Screen(nowhere.f);
  auto state = std::make_unique<RunState>();
  try {
    F.DEF.emplace(path);
    F.OUT.open("/dev/null");
    read_head(*state, F);
    read_items_and_responses(*state, F, Arrays::reading);
  } catch (const IoError& e) {
    throw tools::ToolError(e.what());
  } catch (const StopError& e) {
    throw tools::ToolError(
        path + ": the program stops on this problem: " + std::string(trimmed(e.what())));
  }
  F.OUT.close();
  return state;
}

// The problem as written again: every record, weight and missing answer
// of S, the slope prior back in the loading metric it was given in.
ProblemFile problem_of(const RunState& S) {
  ProblemFile p;
  for (int J = 1; J <= S.N; ++J) p.categories.push_back(S.NCAT(J));
  for (int Sub = 2; Sub <= S.H; ++Sub) {
    std::vector<int> items;
    for (int k = 1; k <= S.NS(Sub); ++k) items.push_back(S.ITEM(Sub, k));
    p.subsets.push_back(items);
  }
  p.unidimensional = is_unidimensional(S);
  p.rating = is_rating_scale(S);
  p.exclude_unlisted = S.IMISS == 1;
  if (S.IPRIOR > 0) {
    // The reader turned the prior's loadings into slopes; back to loadings,
    // to the last bit or two.
    const double root = metric_root<double>(S.UNI, [&](int K) { return S.SLOPEM(K); });
    std::vector<double> prior;
    for (int i = 1; i <= S.UNI; ++i) prior.push_back(S.SLOPEM(i) / root);
    for (int i = 1; i <= S.UNI; ++i) prior.push_back(S.SLOPES(i) / root);
    p.prior = prior;
  }
  for (int L = 1; L <= S.NOR; ++L)
    for (int J = 1; J <= S.N; ++J) p.responses.push_back(S.ORTH(L, J));
  if (S.IFREQ == 1)
    for (int L = 1; L <= S.NOR; ++L) p.weights.push_back(S.R(L));
  return p;
}

json pair_or_null(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return nullptr;
  return json::array({number(*a), number(*b)});
}

json optional_number(const std::optional<double>& v) { return v ? number(*v) : json(nullptr); }

// The refits' figures, by replication.
struct Refits {
  std::vector<NamedIndex> original;
  std::map<int, std::vector<RefitValue>> values;  // converged refits only
  int stopped = 0, not_converged = 0, unreadable = 0;
};

// The refit's indices in the order of the original's; none when its
// structure is not the original's.
std::optional<std::vector<RefitValue>> matching_values(const std::vector<NamedIndex>& original,
                                                       const report_tool::Results& r) {
  if (!r.dimensionality) return std::nullopt;
  const std::vector<NamedIndex> got = named_indices(*r.dimensionality);
  if (got.size() != original.size()) return std::nullopt;
  std::vector<RefitValue> v;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i].group != original[i].group || got[i].name != original[i].name ||
        got[i].number != original[i].number)
      return std::nullopt;
    v.push_back({got[i].value.value, got[i].value.se});
  }
  return v;
}

json bootstrap_json(const BootstrapRequest& q, const Refits& f) {
  json indices = json::array();
  for (std::size_t i = 0; i < f.original.size(); ++i) {
    const NamedIndex& x = f.original[i];
    std::vector<double> values;
    std::vector<RefitValue> refit;
    json each = json::array(), errors = json::array();
    for (int r = 1; r <= q.replications; ++r) {
      const auto it = f.values.find(r);
      const RefitValue got = it != f.values.end() ? it->second[i] : RefitValue{};
      const double v = got.value.value_or(std::nan(""));
      each.push_back(number(v));
      errors.push_back(number(got.se.value_or(std::nan(""))));
      if (std::isfinite(v)) values.push_back(v);
      if (got.value) refit.push_back(got);
    }
    const report_tool::IndexValue& e = x.value;
    const double estimate = e.value.value_or(std::nan(""));
    const Spread s = spread(values, estimate);
    const Studentized t = studentized(refit, estimate, e.se.value_or(std::nan("")));
    json row = {{"group", x.group},
                {"number", x.number ? json(x.number) : json(nullptr)},
                {"index", x.name},
                {"estimate", optional_number(e.value)},
                {"se", optional_number(e.se)},
                {"ci95", pair_or_null(e.lower, e.upper)}};
    row["replications_used"] = s.used;
    row["mean"] = optional_number(s.mean);
    row["sd"] = optional_number(s.sd);
    row["percentile95"] = pair_or_null(s.lower, s.upper);
    row["bias_corrected95"] = pair_or_null(s.bc_lower, s.bc_upper);
    row["basic95"] = pair_or_null(s.basic_lower, s.basic_upper);
    row["studentized95"] = pair_or_null(t.lower, t.upper);
    row["values"] = each;
    row["ses"] = errors;
    indices.push_back(row);
  }
  return {{"program", "pelmoran-study bootstrap"},
          {"version", kProgramVersion},
          {"base", q.base},
          {"replications", q.replications},
          {"seed", std::to_string(q.seed)},
          {"tolerance", q.tolerance},
          {"max_cycles", q.max_cycles},
          {"refits",
           {{"used", f.values.size()},
            {"stopped", f.stopped},
            {"not_converged", f.not_converged},
            {"unreadable", f.unreadable}}},
          {"method",
           "parametric bootstrap: records, weights and missing answers of the data, answers "
           "drawn from the fitted model, each data set refitted; intervals from the refits that "
           "converged"},
          {"indices", indices}};
}

// The design the runner takes for a bootstrap: one condition, one fit, the
// replications and EM settings asked.
Design bootstrap_design(const BootstrapRequest& q, const FittedProblem& f) {
  Design d;
  d.file = q.base;
  d.title = "bootstrap of " + q.base;
  d.master_seed = q.seed;
  d.replications = q.replications;
  d.max_cycles = q.max_cycles;
  d.tolerance = q.tolerance;
  Condition c;
  c.number = 1;
  c.records = f.problem.records();
  c.categories = f.problem.largest_category();
  d.conditions = {c};
  d.fits = {FittedModel{"bootstrap", std::nullopt, std::nullopt}};
  d.digest = "bootstrap";
  return d;
}

}  // namespace

FittedProblem read_fitted(const std::string& base) {
  FittedProblem f;
  const std::unique_ptr<RunState> S = read_problem(base + ".DEF");
  f.problem = problem_of(*S);
  f.results = report_tool::read_results(fs::path(base + ".json"));
  const report_tool::Results& r = f.results;
  if (r.items != S->N || r.records != S->NOR) {
    throw tools::ToolError(base + ".json: its " + std::to_string(r.items) + " items and " +
                           std::to_string(r.records) + " records are not those of " + base +
                           ".DEF (" + std::to_string(S->N) + " and " + std::to_string(S->NOR) +
                           "); run pelmoran " + base + " again");
  }
  if (!r.dimensionality || !r.dimensionality->bifactor) {
    throw tools::ToolError(base +
                           ".json: no bi-factor indices to bootstrap (the model has no specific "
                           "subsets, or the file is of an earlier version)");
  }
  if (!r.fit.converged.value_or(false)) {
    throw tools::ToolError(base +
                           ".json: the fit has not converged, and its estimates are not the "
                           "model's to draw from; run it to convergence (more cycles, or "
                           "--tolerance) first");
  }
  for (const report_tool::Item& it : r.item) {
    std::vector<double> a, b;
    if (!it.excluded) {
      for (const report_tool::Estimate& e : it.slopes) a.push_back(e.value.value_or(0.0));
      b = it.boundary_intercepts;
      if (a.empty() || static_cast<int>(b.size()) != it.categories - 1) {
        throw tools::ToolError(base + ".json: item " + std::to_string(it.number) +
                               " lacks its estimates");
      }
    }
    f.slopes.push_back(a);
    f.intercepts.push_back(b);
    f.dimension.push_back(r.unidimensional || it.subset == 0 ? 0 : it.subset + 1);
  }
  return f;
}

ProblemFile draw_replicate(const FittedProblem& f, std::uint64_t seed, int max_cycles) {
  ProblemFile p = f.problem;
  p.cycles = max_cycles;
  p.scores = false;
  p.title1 = "pelmoran-study bootstrap";
  p.title2 = "seed " + std::to_string(seed);
  tools::Random persons(seed, kPersons), answers(seed, kAnswers);
  const std::size_t n = p.categories.size();
  std::size_t dimensions = 1;
  for (int d : f.dimension) dimensions = std::max(dimensions, static_cast<std::size_t>(d));
  std::vector<double> x(dimensions);
  for (std::size_t r = 0; r < static_cast<std::size_t>(p.records()); ++r) {
    for (double& v : x) v = persons.normal();
    for (std::size_t j = 0; j < n; ++j) {
      std::int8_t& code = p.responses[r * n + j];
      if (code == 0 || f.slopes[j].empty()) continue;
      const double e = answers.normal();
      const int d = f.dimension[j];
      const double eta =
          d > 0 ? x[0] * f.slopes[j][0] + x[static_cast<std::size_t>(d - 1)] *
                                              f.slopes[j][static_cast<std::size_t>(d - 1)]
                : x[0] * f.slopes[j][0];
      // At or below category k exactly when e <= b_k + eta.
      const double z = e - eta;
      int category = 1;
      for (double b : f.intercepts[j]) category += b < z ? 1 : 0;
      code = static_cast<std::int8_t>(category);
    }
  }
  return p;
}

std::vector<NamedIndex> named_indices(const report_tool::Dimensionality& d) {
  std::vector<NamedIndex> v = {{"primary", 0, "ecv", d.ecv},
                               {"primary", 0, "omega", d.omega},
                               {"primary", 0, "omega_h", d.omega_h},
                               {"primary", 0, "h", d.h},
                               {"primary", 0, "determinacy", d.determinacy}};
  for (const report_tool::SubsetIndices& s : d.subsets) {
    for (const auto& [name, x] : {std::pair{"ecv", &s.ecv},
                                  {"ecv_within", &s.ecv_within},
                                  {"omega_s", &s.omega_s},
                                  {"omega_hs", &s.omega_hs},
                                  {"h", &s.h},
                                  {"determinacy", &s.determinacy}})
      v.push_back({"subset", s.dimension, name, *x});
  }
  for (const auto& [J, x] : d.iecv) v.push_back({"item", J, "iecv", x});
  v.push_back({"summed_score", 0, "omega", d.summed_omega});
  v.push_back({"summed_score", 0, "omega_h", d.summed_omega_h});
  return v;
}

double quantile(const std::vector<double>& sorted, double p) {
  const double h = (static_cast<double>(sorted.size()) - 1.0) * p;
  const auto lo = static_cast<std::size_t>(std::floor(h));
  if (lo + 1 >= sorted.size()) return sorted.back();
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

Spread spread(std::vector<double> values, double estimate) {
  Spread s;
  s.used = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  double sum = 0.0;
  for (double v : values) sum += v;
  const double n = static_cast<double>(values.size());
  s.mean = sum / n;
  if (values.size() > 1) {
    double squares = 0.0;
    for (double v : values) squares += (v - *s.mean) * (v - *s.mean);
    s.sd = std::sqrt(squares / (n - 1.0));
  }
  s.lower = quantile(values, 0.025);
  s.upper = quantile(values, 0.975);
  if (!std::isfinite(estimate)) return s;
  if (estimate > 0.0 && estimate < 1.0 && values.front() > 0.0 && values.back() < 1.0) {
    const double centre = 2.0 * logit(estimate);
    s.basic_lower = inverse_logit(centre - logit(*s.upper));
    s.basic_upper = inverse_logit(centre - logit(*s.lower));
  }
  double below = 0.0;
  for (double v : values) below += v < estimate ? 1.0 : v == estimate ? 0.5 : 0.0;
  const double share = below / n;
  if (share <= 0.0 || share >= 1.0) return s;
  const double z0 = tools::normal_quantile(share);
  auto phi = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
  s.bc_lower = quantile(values, phi(2.0 * z0 - kZ95));
  s.bc_upper = quantile(values, phi(2.0 * z0 + kZ95));
  return s;
}

Studentized studentized(const std::vector<RefitValue>& refits, double estimate, double se) {
  Studentized s;
  auto inside = [](double v) { return std::isfinite(v) && v > 0.0 && v < 1.0; };
  auto logit_se = [](double v, double e) { return e / (v * (1.0 - v)); };
  if (!inside(estimate) || !std::isfinite(se) || se <= 0.0) return s;
  const double centre = logit(estimate), scale = logit_se(estimate, se);
  std::vector<double> t;
  for (const RefitValue& r : refits) {
    if (!r.value || !r.se || !inside(*r.value) || !std::isfinite(*r.se) || *r.se <= 0.0) continue;
    t.push_back((logit(*r.value) - centre) / logit_se(*r.value, *r.se));
  }
  s.used = t.size();
  if (t.size() < 2) return s;
  std::sort(t.begin(), t.end());
  s.lower = inverse_logit(centre - quantile(t, 0.975) * scale);
  s.upper = inverse_logit(centre - quantile(t, 0.025) * scale);
  return s;
}

int bootstrap_study(const BootstrapRequest& q) {
  // The fit is read, and the file written, while no other program works on
  // the base name; in between the refits run unlocked, and a fit run again
  // meanwhile is noticed before anything is written.
  std::optional<BaseLock> lock(std::in_place, q.base);
  const FittedProblem f = read_fitted(q.base);
  const std::string fitted = tools::read_input_file(q.base + ".json", "cannot be opened");
  lock.reset();
  const std::string out = q.base + ".bootstrap.json";
  Refits refits;
  refits.original = named_indices(*f.results.dimensionality);
  const Design d = bootstrap_design(q, f);
  int next_replication = 1;
  const TaskSource tasks = [&]() -> std::optional<Task> {
    if (next_replication > q.replications) return std::nullopt;
    return Task{1, next_replication++, 0};
  };
  const FitSource source{
      [&](const Task& t) {
        return pelmoran::problem_text(draw_replicate(
            f, study_seed(q.seed, 1, static_cast<std::uint64_t>(t.replication)), q.max_cycles));
      },
      [&](const Task& t, const report_tool::Results& r) {
        if (!r.fit.converged.value_or(false)) {
          ++refits.not_converged;
          return;
        }
        if (auto v = matching_values(refits.original, r)) {
          refits.values[t.replication] = std::move(*v);
        } else {
          ++refits.unreadable;
        }
      }};
  RunLimits limits;
  limits.jobs = job_count(q.jobs);
  limits.source = &source;
  const ScratchFolder scratch(q.scratch.empty() ? default_scratch_parent() : q.scratch);
  const RunOutcome outcome =
      run_tasks(d, tasks, scratch.path(), limits, [&](const FitLine& line, const std::string&) {
        if (line.stopped) ++refits.stopped;
      });
  if (const long left = q.replications - outcome.done; left > 0)
    throw tools::ToolError(std::to_string(left) + " refits did not run; " + out +
                           " is not written");
  lock.emplace(q.base);
  if (tools::read_input_file(q.base + ".json", "cannot be opened") != fitted) {
    throw tools::ToolError(q.base +
                           ".json changed while the bootstrap ran (the fit was run "
                           "again); " +
                           out + " is not written");
  }
  tools::write_files({{out, bootstrap_json(q, refits).dump(1) + "\n"}});
  if (!q.quiet) {
    std::cout << out << ": " << refits.values.size() << " of " << q.replications << " refits used ("
              << refits.stopped << " stopped, " << refits.not_converged << " not converged)\n";
    if (refits.values.size() * 10 < static_cast<std::size_t>(q.replications) * 9)
      std::cout << "fewer than 9 in 10 refits are used: the intervals describe the refits that "
                   "converged, not all of them\n";
  }
  return 0;
}

}  // namespace pelmoran::study_tool
