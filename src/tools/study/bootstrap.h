// The parametric bootstrap of one finished fit's bi-factor indices: data
// sets drawn from the fitted model with the data's own records, weights and
// pattern of missing answers, each refitted by the study's runner, and the
// spread of every index over the refits (Efron & Tibshirani 1993, An
// Introduction to the Bootstrap, ch. 6 and 13-14).
//
// Replication r draws from its own seed, study_seed(seed, 1, r), and each
// refit runs on one thread: the file holds the same bytes at any number of
// jobs, and any replication can be drawn again alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/problem_writer.h"
#include "tools/report/results.h"

namespace pelmoran::study_tool {

// A finished fit as the bootstrap needs it: the problem as read (its
// records, weights and missing answers), and the fitted slopes and
// boundary intercepts of every item (empty for an excluded item).
struct FittedProblem {
  ProblemFile problem;
  std::vector<std::vector<double>> slopes;      // per item: A(1..H)
  std::vector<std::vector<double>> intercepts;  // per item: the boundaries' b_k
  std::vector<int> dimension;                   // per item: its specific dimension, 0 for none
  report_tool::Results results;                 // the fit's own results file
};

// Reads BASE.DEF and BASE.json; a ToolError says what is missing or does
// not belong together.
FittedProblem read_fitted(const std::string& base);

// One data set drawn from the fitted model: for each record, the primary
// value and one value per specific dimension, independent standard normal
// (the model's latent distribution), and for each answer the record gave
// a category with P(k or lower) = PHI(b_k + a1 x1 + a2 x2). An answer the
// record left out stays out; the weights stay; excluded items keep their
// answers.
ProblemFile draw_replicate(const FittedProblem& f, std::uint64_t seed, int max_cycles);

// Every bi-factor index of a results file in one list, in the file's
// order: the primary dimension's, each subset's, each item's IECV and the
// summed score's omegas.
struct NamedIndex {
  std::string group;  // "primary", "subset", "item", "summed_score"
  int number = 0;     // the subset's dimension, or the item; 0 for the others
  std::string name;   // as the results file names it: "omega_h", "iecv", ...
  report_tool::IndexValue value;
};
std::vector<NamedIndex> named_indices(const report_tool::Dimensionality& d);

// The spread of one index over the refits that converged.
struct Spread {
  std::size_t used = 0;
  std::optional<double> mean, sd;
  std::optional<double> lower, upper;  // 2.5th and 97.5th percentiles
  // The bias-corrected percentile interval (Efron 1981; Efron & Tibshirani
  // 1993, ch. 14, with no acceleration): the percentiles at
  // PHI(2 z0 -+ 1.96), z0 = PHI^-1 of the share of refits below the
  // estimate (ties counting half). None when every refit is on one side.
  std::optional<double> bc_lower, bc_upper;
  // The basic bootstrap interval on the logit scale (Davison & Hinkley 1997,
  // Bootstrap Methods and their Application, sec. 5.2.1-5.2.2): the refits'
  // spread about the estimate reflected, logit^-1(2 logit v - logit q[.975])
  // to logit^-1(2 logit v - logit q[.025]), q the percentiles above. Where the
  // refits scatter above the estimate (an index biased upward) the interval
  // moves down by as much, where the percentile interval moves up. None when
  // the estimate or a refit lies on 0 or 1.
  std::optional<double> basic_lower, basic_upper;
};
// `values`: the refits' values (any order); `estimate`: the fit's own.
Spread spread(std::vector<double> values, double estimate);

// One refit's value of an index and its own delta-method standard error.
struct RefitValue {
  std::optional<double> value, se;
};

// The studentized bootstrap (bootstrap-t) interval on the logit scale
// (Efron & Tibshirani 1993, ch. 12.5; DiCiccio & Efron 1996, sec. 4): each
// refit's t = (logit v* - logit v) / se*, with se* = se(v*) / (v* (1 - v*))
// its own delta-method error on that scale; the interval
// logit^-1(logit v - t[.975] s, logit v - t[.025] s), s the fit's own error
// on that scale. Studentizing corrects a standard error that runs short, the
// pivot's skew corrects a bias, and the logit keeps the limits inside 0 and 1.
// Refits on a bound or without an error give no t and are left out; none
// when fewer than two t remain or the estimate has no finite logit.
struct Studentized {
  std::size_t used = 0;  // refits with a t
  std::optional<double> lower, upper;
};
Studentized studentized(const std::vector<RefitValue>& refits, double estimate, double se);

// The quantile p of sorted values, linear between order statistics
// (Hyndman & Fan 1996, definition 7).
double quantile(const std::vector<double>& sorted, double p);

struct BootstrapRequest {
  std::string base, scratch;
  int replications = 500;
  std::uint64_t seed = 1;
  int jobs = 0;  // 0: the CPUs the process may use
  double tolerance = 1e-4;
  int max_cycles = 2000;
  bool quiet = false;
};
// Runs the refits and writes BASE.bootstrap.json; the exit status.
int bootstrap_study(const BootstrapRequest& r);

}  // namespace pelmoran::study_tool
