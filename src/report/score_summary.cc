/*
 * Turns the totals the scorer leaves in the run state into per-dimension score summaries and
 * prints them. summarise_scores derives, for each dimension, the mean, variance and S.D. of the
 * scores, the RMS and mean of the posterior variances, and the empirical reliability from the
 * totals divided by the case count NCOUNT. write_score_summary prints them in four groups of rows,
 * each group first to the output file and then to the screen, one 10-column field per dimension.
 */
#include "report/score_summary.h"

#include <cmath>
#include <cstdint>

#include "format/channel.h"

namespace pelmoran {

namespace {

std::vector<fmt::OutItem> items_of(const std::vector<double>& v) {
  return std::vector<fmt::OutItem>(v.begin(), v.end());
}

struct SummaryRow {
  fmt::Format format;
  std::vector<fmt::OutItem> values;
};

void write_rows(RunFiles& F, const std::vector<SummaryRow>& rows) {
  // A whole group goes to OUT before any of it goes to the screen, so both see the same rows in
  // the same order.
  for (const SummaryRow& r : rows) fmt::write(F.OUT, r.format, r.values);
  for (const SummaryRow& r : rows) fmt::write(F.screen, r.format, r.values);
}

}  // namespace

ScoreSummary summarise_scores(const RunState& S) {
  ScoreSummary r;
  r.cases = S.NCOUNT;
  const double DN = S.NCOUNT;
  for (int K = 1; K <= S.H; ++K) {
    const double mean = S.MEANABIL(K) / DN;
    // Variance is the mean square less the squared mean: with 4 cases, a score total of 2 and a
    // squared total of 3, mean 0.5 and variance (3 - 0.25 * 4) / 4 = 0.5.
    const double var = (S.VARABIL(K) - (mean * mean) * DN) / DN;
    const double postvar = S.POSTVAR(K) / DN;
    r.mean.push_back(mean);
    r.sd.push_back(std::sqrt(var));
    r.variance.push_back(var);
    r.rms.push_back(std::sqrt(postvar));
    r.posterior_variance.push_back(postvar);
    // Reliability is the score variance over itself plus the mean posterior variance, e.g. 0.5 /
    // (0.5 + 0.25) = 0.667.
    r.reliability.push_back(var / (var + postvar));
  }
  return r;
}

void write_score_summary(const ScoreSummary& summary, RunFiles& F) {
  using fmt::Format;
  write_rows(F, {{Format::compile("(/,/,/,/,' SUMMARY STATISTICS FOR SCORE ESTIMATES',/,"
                                  "' ======================================')"),
                  {}}});
  write_rows(F, {{Format::compile("(/,' CASES SCORED   ',I10)"),
                  {static_cast<std::int32_t>(summary.cases)}},
                 {Format::compile("(' MEAN:          ',50F10.4)"), items_of(summary.mean)},
                 {Format::compile("(' S.D.:          ',50F10.4)"), items_of(summary.sd)},
                 {Format::compile("(' VARIANCE:      ',50F10.4)"), items_of(summary.variance)}});
  write_rows(
      F, {{Format::compile("(/,/,' ROOT-MEAN-SQUARE POSTERIOR STANDARD DEVIATIONS',/)"), {}},
          {Format::compile("(' RMS:           ',50F10.4)"), items_of(summary.rms)},
          {Format::compile("(' VARIANCE:      ',50F10.4)"), items_of(summary.posterior_variance)}});
  write_rows(F, {{Format::compile("(/,' EMPIRICAL ',/,'   RELIABILITY: ',50F10.4)"),
                  items_of(summary.reliability)}});
}

}  // namespace pelmoran
