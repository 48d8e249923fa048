// What can be said of two fits of the same data: whether one model is the
// other with parameters fixed, and then the likelihood-ratio test; the
// information criteria in any case; and, for a unidimensional and a
// bi-factor fit of the same items, how far the unidimensional primary
// loadings are off.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/compare/fits.h"

namespace pelmoran::compare_tool {

// In what the smaller model of a nested pair is the larger one restricted.
struct Restriction {
  bool specific_slopes_zero = false;  // unidimensional within bi-factor
  bool shared_categories = false;     // rating-scale within graded
  // Between the structures of pelmoran-prepare --model and the specified
  // models: the relation in words ("second-order within bi-factor"), and
  // whether the smaller model sets factor correlations at 1, on the
  // boundary of the parameter space.
  std::string structures{};
  bool correlations_at_one = false;
};

// What the boundary of a correlation at 1 does to the test.
extern const char* const kCorrelationBoundaryNote;

// Whether one fit's model is the other's with parameters fixed: both fit
// the same items (the same ones excluded, the same category counts), and
// the smaller is the unidimensional case of the larger's bi-factor
// structure, its rating-scale case, or both. `why_not` says what stands in
// the way.
struct Nesting {
  std::optional<Restriction> restriction;
  bool first_within_second = true;  // which way, when nested
  std::string why_not;
};
Nesting nesting(const Results& first, const Results& second);

// The relation in words: "unidimensional within bi-factor", ...
std::string relation_text(const Restriction& r);

// One pair of fits. For a nested pair `first` is the smaller model and the
// test is filled in; otherwise they are in the order given.
struct PairComparison {
  std::size_t first = 0, second = 0;  // indices of the fits
  std::optional<Restriction> restriction;
  std::string why_not;  // not nested: why
  std::optional<double> lr, p;
  std::optional<long> df;
  // second's criterion less first's: negative where second is preferred.
  std::optional<double> delta_aic, delta_bic, delta_sabic;
  std::vector<std::string> warnings;  // what weakens the test
};

// Every pair of fits, in the order given (1-2, 1-3, ..., 2-3, ...).
std::vector<PairComparison> compare_pairs(const std::vector<FitFile>& fits);

// The upper tail of chi-square(df) at `x`.
double chi_square_upper_tail(double x, long df);

// One item's primary loading under both fits, and the relative bias
// (unidimensional - bi-factor) / bi-factor; none when the bi-factor
// loading is 0 or either is missing.
struct LoadingBias {
  int item = 0;
  bool salient = false;  // the bi-factor loading is clearly away from 0
  std::optional<double> unidimensional, bifactor, relative_bias;
};

// A unidimensional and a bi-factor fit of the same items, item by item,
// with the average absolute relative bias (ARPB; Rodriguez, Reise &
// Haviland 2016) over the items that have one. A loading near 0 makes its
// item's relative bias huge whatever the loadings of the others, so the
// ARPB is also given over the items whose bi-factor primary loading is
// clearly away from 0 (kSalientLoading in size, and more than two standard
// errors from 0 where the file gives one), beside the median of every
// item's absolute relative bias.
constexpr double kSalientLoading = 0.30;
struct BiasTable {
  std::size_t unidimensional = 0, bifactor = 0;  // indices of the fits
  std::vector<LoadingBias> items;
  std::optional<double> arpb;
  int items_averaged = 0;
  std::optional<double> arpb_salient, median;
  int items_salient = 0;
};
// Whether a bi-factor primary loading is clearly away from 0.
bool salient(const report_tool::Estimate& loading);
std::vector<BiasTable> loading_bias(const std::vector<FitFile>& fits);

// Whether a fit ran to convergence; none when the file does not say.
std::optional<bool> converged(const FitFile& f);

}  // namespace pelmoran::compare_tool
