// What one finished run left behind, gathered from its results file and,
// where present, its score file and the files written by the preparer.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/report/descriptives.h"

namespace pelmoran::report_tool {

// An estimate and its standard error; either may be missing (a fixed
// parameter has no standard error, a not-a-number is no value).
struct Estimate {
  std::optional<double> value, se;
};

// An item's S-X2 (Orlando and Thissen) over the summed scores; a missing
// value comes with the reason the results file gives.
struct ItemFit {
  std::optional<double> s_x2, p;
  std::optional<long> df;
  std::string reason;
};

struct Item {
  int number = 0;
  // From the items file, as shown (tools::shown_name): a name repeated on
  // every row of a table is cut there. Empty when unknown.
  std::string name;
  bool name_cut = false;  // the items file's name is longer than `name` shows
  int subset = 0;         // 0 = primary only, s = specific subset s (dimension s + 1)
  int categories = 0;
  bool excluded = false;
  bool reversed = false;                     // reverse-keyed by the preparer
  std::vector<std::string> category_values;  // original codes, when known
  std::vector<Estimate> intercepts, slopes;  // B as estimated, A(1..H)
  // The intercept of every category boundary: B(k), or B(1) + D(k) in the
  // rating-scale model; empty when one of them is not known.
  std::vector<double> boundary_intercepts;
  std::vector<Estimate> thresholds, loadings;
  std::vector<std::optional<double>> observed, expected;  // per category
  std::optional<double> respondents;                      // weighted N(j)
  std::optional<ItemFit> fit;                             // absent in older results files
};

struct Cycle {
  int number = 0;
  std::optional<double> log_likelihood, largest_change, ridge;
  // How an accelerated run's cycle started: "em", "extrapolated" or
  // "refused"; empty for a plain run.
  std::string start;
};

struct DimensionSummary {
  std::optional<double> mean, sd, variance, rms, posterior_variance, reliability;
};

// The limited-information statistics from the first and second moments of
// the item scores (Maydeu-Olivares and Joe): M2*, or M2 when every item has
// two categories, and the indices that grow out of it. Any figure may be
// missing; `reason` then says why, and no number takes its place.
struct LimitedInformation {
  std::string statistic;  // "M2*" or "M2"
  std::optional<double> value, p;
  std::optional<long> df;
  std::optional<double> rmsea, rmsea_lower, rmsea_upper;  // 90% interval
  std::optional<double> srmsr, cfi, tli;
  std::optional<double> independence_value;  // of the independence model
  std::optional<long> independence_df;
  std::optional<long> moments;
  std::optional<double> records_used, records_left_out;
  // With missing answers each moment rests on the records answering its
  // items: those answering every item, and the fewest and mean answering a pair.
  std::optional<double> records_complete, pair_records_fewest, pair_records_mean;
  std::string reason;
  // Why CFI, TLI and the independence statistic are missing, when they are.
  std::string cfi_reason, tli_reason, independence_reason;
};

// How the item fit statistics were taken, over all items.
struct ItemFitSummary {
  std::string statistic;  // "S-X2"
  std::optional<double> records_used, records_left_out;
  std::string collapse_rule, reason;
  std::string records_rule;  // which records the statistic uses
};

struct Fit {
  std::optional<double> chi_square, log_likelihood_last_cycle, log_likelihood_final;
  std::optional<double> aic, bic, sample_adjusted_bic, largest_change;
  std::optional<long> df, parameters;
  std::optional<double> convergence_criterion;
  std::optional<bool> converged;
  std::string convergence_note;  // why the run has not converged, when the file says
  std::optional<bool> information_positive_definite;
  std::string information_note;  // why the standard errors are missing, if they are
  // Records of probability 0, which every likelihood figure leaves out.
  long records_left_out = 0;
  std::optional<double> weight_left_out;
  std::string log_likelihood_note;  // why the likelihood figures are missing, if they are
  // The likelihood-ratio statistic over distinct response patterns.
  struct Patterns {
    std::optional<double> chi_square, share_seen_once;
    std::optional<long> df, patterns;
    bool usable = false;
  };
  std::optional<Patterns> patterns;
  bool stopped_at_tolerance = false;
  std::optional<LimitedInformation> limited_information;  // absent in older results files
  std::optional<ItemFitSummary> item_fit;                 // absent in older results files
  // Why a run that has not converged may never do so: the kind of finding
  // ("single_item_subset", ...), what was found and what to change.
  struct Finding {
    std::string reason, text, remedy;
  };
  std::vector<Finding> diagnosis;  // empty in older results files
};

// One pair's local dependence statistic, as the results file gives it.
// Its sizes: the residual correlation of the item scores (observed less
// model-implied) and Cramer's V of the residual table; a missing figure
// comes with `reason`.
struct PairDependence {
  int I = 0, J = 0;
  std::optional<double> x2, standardized, records;
  long df = 0;
  bool agrees_more = false, flagged = false;
  std::optional<double> residual_correlation{}, cramers_v{};  // absent in older results files
  std::string reason{};
};

// An index of the solution with its standard error (delta method) and 95%
// interval; any part may be missing. The interval is as the results file
// gives it: inside 0 and 1 (logit scale), or in files of earlier versions
// a Wald interval that may pass them.
struct IndexValue {
  std::optional<double> value, se, lower, upper;
};

// The indices of one specific subset's dimension.
struct SubsetIndices {
  int dimension = 0;  // 2.. : specific subset dimension - 1
  std::vector<int> items;
  IndexValue ecv, ecv_within, omega_s, omega_hs, h, determinacy;
};

// How much of what the items share is one thing (Rodriguez, Reise and
// Haviland 2016): the indices of the latent responses, and the omegas of
// the summed score of the categories (Green and Yang 2009).
struct Dimensionality {
  bool bifactor = false;  // some item has a specific slope
  std::string standard_errors_reason;
  IndexValue ecv, omega, omega_h, h, determinacy;  // of the primary dimension
  std::optional<double> puc;
  std::vector<SubsetIndices> subsets;
  std::vector<std::pair<int, IndexValue>> iecv;  // by item number
  IndexValue summed_omega, summed_omega_h;
};

// The primary dimension with the specific dimensions integrated out. The
// reader turns the file's metric into the score file's: theta ascending,
// a higher value going with higher categories.
struct GeneralFactor {
  struct Point {
    double theta;
    std::optional<double> information, standard_error;
  };
  std::vector<Point> curve;  // test information, sorted by theta
  // The EAP of the primary value given the summed score alone.
  struct Row {
    int score = 0;
    std::optional<double> probability, eap, sd;
  };
  std::vector<Row> summed_scores;
  std::optional<double> records_covered, records_not_covered;
  std::string note;
};

// The results file's check of the items' keying: the items that load
// against their subset beyond two standard errors, with the evidence, and
// the omegas of the sum with every item turned to load positively on the
// primary dimension.
struct Keying {
  struct Evidence {
    int item = 0;
    bool specific = false;  // the item has a specific slope
    Estimate primary, specific_loading;
  };
  bool checked = false;
  std::string reason;
  std::vector<Evidence> suspected;  // in item order
  std::vector<int> turned;
  std::optional<double> omega_turned, omega_h_turned;
};

// The bootstrap intervals of the bi-factor indices, from
// BASE.bootstrap.json (pelmoran-study bootstrap), when it is there.
struct BootstrapIndex {
  std::string group;  // "primary", "subset", "item", "summed_score"
  int number = 0;     // the subset's dimension or the item; 0 for the others
  std::string index;  // "omega_h", ...
  std::optional<double> estimate;
  long used = 0;  // refits with a value
  std::optional<double> percentile_lower, percentile_upper, bc_lower, bc_upper;
  // The basic (logit scale) and studentized (bootstrap-t) intervals; none in
  // files of earlier versions.
  std::optional<double> basic_lower, basic_upper, t_lower, t_upper;
};
struct Bootstrap {
  long replications = 0, used = 0, stopped = 0, not_converged = 0;
  std::string seed;
  std::vector<BootstrapIndex> indices;
  // Why the file is not shown (its estimates are not this fit's); empty
  // when it is.
  std::string stale;
};

// A fit of a structure beyond the bi-factor model (correlated factors,
// second-order, two-tier), as the results file's "structure" object gives it.
struct StructureResults {
  std::string model;                    // "correlated", "second-order" or "two-tier"
  std::string file;                     // the structure file the run read
  std::vector<std::string> dimensions;  // the primaries, then the specifics
  int primaries = 0;
  struct Dimension {
    std::string name;
    std::vector<int> items;
  };
  std::vector<Dimension> primary, specific;
  struct CrossLoading {
    int item = 0;
    std::string primary;
  };
  std::vector<CrossLoading> cross_loadings;
  struct ItemRow {
    int item = 0;
    std::string name;
    std::vector<std::optional<double>> loadings;  // per dimension; none where it loads on none
    std::vector<std::optional<double>> thresholds;
  };
  std::vector<ItemRow> items;
  // P x P, row by row; the standard errors are none where not formed.
  std::vector<std::vector<std::optional<double>>> correlations, correlation_se;
  // Second-order model: each specific dimension's slope ratio and its
  // first-order factor's loading on the second-order factor.
  std::vector<std::optional<double>> ratios, second_order_loadings;
  std::string standard_errors_reason;
};

struct Results {
  std::string version;  // of the program that wrote the file
  std::vector<std::string> titles;
  int items = 0, max_categories = 0, dimensions = 0, records = 0, cycles_asked = 0;
  bool unidimensional = false, rating_scale = false, weighted = false, scored = false;
  std::optional<double> total_frequency;
  struct Prior {
    double primary_mean, primary_sd, specific_mean, specific_sd;
  };
  std::optional<Prior> prior;             // in the slope metric
  std::vector<std::vector<int>> subsets;  // specific subsets, item numbers
  std::vector<std::string> subset_names;  // of specific subset s at s - 1, when known; as shown
  std::vector<int> excluded;
  std::vector<Cycle> cycles;
  std::vector<Item> item;
  std::vector<Estimate> category_parameters;  // D, rating-scale model only
  Fit fit;
  std::vector<PairDependence> local_dependence;  // empty in older results files
  std::optional<Dimensionality> dimensionality;  // absent in older results files
  std::optional<GeneralFactor> general_factor;   // absent in older results files
  std::optional<Keying> keying;                  // absent in older results files
  std::optional<Descriptives> descriptives;      // absent in older results files
  std::optional<Bootstrap> bootstrap;            // from BASE.bootstrap.json, when present
  int cases_scored = 0;
  std::vector<DimensionSummary> scores;       // per dimension, primary first
  std::optional<StructureResults> structure;  // a structure run's own figures
};

// One scored record of the score file.
struct ScoreRow {
  long record = 0;                               // by order in the file, from 1
  std::string id;                                // from the ids file; empty when unknown
  std::vector<std::optional<double>> score, sd;  // per dimension
};

}  // namespace pelmoran::report_tool
