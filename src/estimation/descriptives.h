// The classical description of the items that a validation paper shows
// before any model: category counts, means and standard deviations,
// item-rest correlations, coefficient alpha and alpha without each item,
// and the polychoric correlations. Statistics of the data alone: nothing
// here reads a fitted parameter.
//
// Records count with their weights, as repeated records (a weight of 2 is
// two identical records; the sample size of a figure is the sum of the
// weights behind it). An unanswered response (code 0) leaves the record out
// of every figure that needs that item and only those: counts, means and
// standard deviations over the item's respondents; each covariance and
// each polychoric correlation over the records that answer both items
// (pairwise deletion). Alpha and the item-rest correlations are formed
// from that one pairwise covariance matrix of the item scores, so with
// nothing missing they are the textbook figures, and with answers missing
// no record is dropped for a gap in another item.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/item_places.h"
#include "run/run_state.h"

namespace pelmoran {

// The responses as numbers: codes 1..categories[j] of item j (0-based),
// 0 for no answer, record by record; one weight per record.
struct ResponseData {
  int records = 0;
  int items = 0;
  std::vector<int> categories;
  std::vector<std::int8_t> codes;  // record r, item j at r * items + j
  std::vector<double> weights;
  int code(int r, int j) const {
    return codes[static_cast<std::size_t>(r) * static_cast<std::size_t>(items) +
                 static_cast<std::size_t>(j)];
  }
};
ResponseData response_data(const RunState& S);

// Phi2(h, k; rho) = P(X <= h, Y <= k) for standard normal X, Y with
// correlation rho, |rho| < 1; h and k may be infinite. Through Owen's T
// function (Owen 1956, Annals of Mathematical Statistics 27, 1075-1090,
// eq. 2.1): Phi2 = (Phi(h) + Phi(k)) / 2 - T(h, a_h) - T(k, a_k) - beta.
double bivariate_normal_cdf(double h, double k, double rho);
// Its density phi2(h, k; rho), which is also d Phi2 / d rho.
double bivariate_normal_density(double h, double k, double rho);

// Thresholds tau_1..tau_{K-1} of a latent standard normal from the counts
// of its K categories: tau_k = Phi^-1(share of categories 1..k). A category
// nobody chose gives two equal thresholds; -inf and +inf stand where the
// share is 0 or 1.
std::vector<double> normal_thresholds(const std::vector<double>& counts);

// A two-way table of (weighted) counts, row item by column item, cell
// (k, l) at k * cols + l.
struct PairTable {
  int rows = 0, cols = 0;
  std::vector<double> n;
};

// The polychoric log-likelihood sum n_kl ln P_kl(rho) of a table, the cell
// probabilities from the thresholds of the row and column items (Olsson
// 1979, Psychometrika 44, 443-460, eq. 2-3); -inf when a cell with a count
// has probability 0.
double polychoric_log_likelihood(const PairTable& t, const std::vector<double>& row_tau,
                                 const std::vector<double>& col_tau, double rho);

// The two-step estimate (Olsson 1979, section 3): thresholds held at their
// marginal values, rho by maximum likelihood in one dimension (safeguarded
// Newton on the score). The standard error comes from the observed
// information of that one-dimensional likelihood, so it treats the
// thresholds as known. An estimate that reaches kPolychoricBound (a table
// whose counts lie on one diagonal) stays there, with no standard error.
inline constexpr double kPolychoricBound = 0.999999;
struct Polychoric {
  double rho = 0.0;    // not-a-number when there is no estimate
  double se = 0.0;     // not-a-number when there is none
  std::string reason;  // why rho or se is missing, or why rho sits at the bound
};
Polychoric polychoric(const PairTable& t, const std::vector<double>& row_tau,
                      const std::vector<double>& col_tau);

struct ItemDescriptives {
  int item = 0;  // J
  double respondents = 0.0;
  std::vector<double> counts;       // per category, weighted
  std::vector<double> proportions;  // of the respondents
  double mean = 0.0, sd = 0.0;      // of the category numbers 1..NCAT(J)
  // Correlation of the item with the sum of the other items of its subset
  // and of all items; alpha of those sums without the item. Not-a-number
  // where the item has no subset or the figure is not defined.
  double item_rest_subset = 0.0, item_rest_all = 0.0;
  double alpha_if_deleted_subset = 0.0, alpha_if_deleted_all = 0.0;
};

// Alpha of one sum of items (Cronbach 1951, Psychometrika 16, 297-334):
// k / (k - 1) (1 - sum of variances / variance of the sum).
struct ScaleAlpha {
  int dimension = 0;  // the subset's dimension, 0 for all items
  std::vector<int> items;
  double alpha = 0.0;
};

struct Descriptives {
  std::vector<ItemDescriptives> items;  // every item, in order
  std::vector<int> analysed;            // items that enter sums and correlations
  std::vector<ScaleAlpha> scales;       // all items first, then each subset
  // Over `analysed` pairs, row-major, n x n with n = analysed.size().
  std::vector<double> covariance;  // pairwise, divisor weight - 1
  std::vector<double> pair_respondents;
  std::vector<double> polychoric, polychoric_se;
  std::vector<std::string> polychoric_reason;  // empty where nothing is missing
};

// `analysed` lists the items in the sums and correlations (ascending);
// `subsets` the item lists of the subsets that form their own sums, each
// with its dimension.
struct ItemGroup {
  int dimension = 0;
  std::vector<int> items;
};
Descriptives describe_items(const ResponseData& d, const std::vector<int>& analysed,
                            const std::vector<ItemGroup>& subsets);
// The run's data: the items some subset lists are analysed, and each
// specific subset (dimension 2 and up) forms its own sum; in the
// unidimensional model no subset does.
Descriptives describe_items(const RunState& S, const ItemPlaces& places);

}  // namespace pelmoran
