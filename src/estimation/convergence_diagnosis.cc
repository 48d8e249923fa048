#include "estimation/convergence_diagnosis.h"

#include <cmath>
#include <cstdio>

#include "model/factor_metric.h"

namespace pelmoran {

namespace {

// One loading "large": the specific dimension explains at least 16% of the
// item's variance, well above what a sample of a few hundred records holds
// apart from 0.
constexpr double kCarryingLoading = 0.4;
// "The others near 0": together they hold at most a quarter of the
// subset's specific sum of squares, so the covariances that define the
// dimension (products of two of its loadings) all go through one item.
constexpr double kCarriedShare = 0.75;
// Unique variance below 0.05: the slope then exceeds 4.4, and the item's
// curve climbs from 0.1 to 0.9 within about one step of the 20-point grid
// (10/19), which can no longer tell a larger slope from this one.
constexpr double kNearOneCommunality = 0.95;
// A loading "near 0": below 0.2 it explains under 4% of the item's
// variance.
constexpr double kSmallLoading = 0.2;
// "Drifting": the slope's size fell in at least three cycles of four over
// the trail; the rest are cycles that started from an extrapolated point,
// which may overshoot and come back.
constexpr double kFallingShare = 0.75;

std::string formatted(const char* format, double a, double b = 0.0, double c = 0.0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// The item's slopes: the primary one, and the specific one of a two-slope
// item (0 otherwise).
struct Slopes {
  double primary = 0.0, specific = 0.0;
  int Sub = 0;  // the specific dimension, 0 for a one-slope item
  double slope(int K) const { return K == 1 ? primary : specific; }
  double variance() const {
    return latent_variance<double>(2, [this](int K) { return slope(K); });
  }
  double loading(double a) const {
    return a / metric_root<double>(2, [this](int K) { return slope(K); });
  }
  double communality() const { return (variance() - 1.0) / variance(); }
};

Slopes slopes_of(const RunState& S, const ItemPlace& p) {
  Slopes s;
  s.primary = S.A(p.J, 1);
  if (p.two_slope) {
    s.Sub = p.Sub;
    s.specific = S.A(p.J, p.Sub);
  }
  return s;
}

std::string prior_remedy(const RunState& S) {
  if (is_rating_scale(S))
    return "put a prior on the slopes, which only the graded model (RATING 0) takes";
  // Most users write the problem file with pelmoran-prepare: name its option
  // first, then what it writes, for those who edit the file by hand.
  return S.UNI == 2 ? "put a prior on the slopes: pelmoran-prepare --prior 0.5 0.3 0.5 0.5 (the "
                      "mean loadings, primary and specific, then their standard deviations), "
                      "which writes IPRIOR 1 on the control record and the prior record after it"
                    : "put a prior on the slopes: pelmoran-prepare --prior 0.5 0.5 (the mean "
                      "loading, then its standard deviation), which writes IPRIOR 1 on the "
                      "control record and the prior record after it";
}

bool loads_on_subset(const ItemPlace& p, int Sub) { return p.two_slope && p.Sub == Sub; }

void single_item_subsets(const RunState& S, const ItemPlaces& places,
                         std::vector<ConvergenceFinding>& out) {
  for (int Sub = 2; S.UNI == 2 && Sub <= S.H; ++Sub) {
    int items = 0, top = 0;
    double top_loading = 0.0, total = 0.0;
    for (const ItemPlace& p : places.estimated()) {
      if (!loads_on_subset(p, Sub)) continue;
      const Slopes s = slopes_of(S, p);
      const double l = s.loading(s.specific);
      ++items;
      total += l * l;
      if (top == 0 || std::fabs(l) > std::fabs(top_loading)) {
        top = p.J;
        top_loading = l;
      }
    }
    if (items == 0) continue;
    const double share = total > 0.0 ? top_loading * top_loading / total : 1.0;
    const bool alone = items == 1;
    if (!alone && !(std::fabs(top_loading) >= kCarryingLoading && share >= kCarriedShare)) continue;
    ConvergenceFinding f{
        ConvergenceFinding::Kind::single_item_subset, top, Sub, top_loading, "", ""};
    f.text = "the specific dimension of subset " + std::to_string(Sub) + " rests on item " +
             std::to_string(top) + " alone" +
             (alone ? std::string(", the only item the subset estimates")
                    : formatted(" (its specific loading %.3f; the subset's other items hold %.0f%% "
                                "of its specific sum of squares)",
                                top_loading, 100.0 * (1.0 - share)));
    f.remedy = "merge subset " + std::to_string(Sub) +
               " with another or drop it (its items then load on the primary dimension only), or " +
               prior_remedy(S);
    out.push_back(f);
  }
}

void near_one_communalities(const RunState& S, const ItemPlaces& places,
                            std::vector<ConvergenceFinding>& out) {
  for (const ItemPlace& p : places.estimated()) {
    const Slopes s = slopes_of(S, p);
    const double h2 = s.communality();
    if (!(h2 >= kNearOneCommunality)) continue;
    ConvergenceFinding f{ConvergenceFinding::Kind::communality_near_one, p.J, 1, h2, "", ""};
    f.text = "item " + std::to_string(p.J) + "'s communality is " + formatted("%.4f", h2) +
             " (loading " + formatted("%.3f", s.loading(s.primary)) + " primary" +
             (s.Sub > 0 ? formatted(", %.3f specific", s.loading(s.specific)) : std::string()) +
             "): its unique variance nears 0 and its slopes can grow without bound";
    f.remedy = prior_remedy(S) + ", or leave the item out";
    out.push_back(f);
  }
}

// Whether slope (J, Sub) shrank toward 0 over the trail by more than the
// criterion, in most of its cycles, and ends near 0 in the loading metric.
bool drifts_to_zero(const SlopeTrail& trail, int J, int Sub, double loading, double criterion) {
  const int n = trail.size();
  if (n < SlopeTrail::kCycles || !(std::fabs(loading) < kSmallLoading)) return false;
  int falls = 0;
  for (int i = 1; i < n; ++i)
    falls += std::fabs(trail.slope(i, J, Sub)) < std::fabs(trail.slope(i - 1, J, Sub)) ? 1 : 0;
  const double fall = std::fabs(trail.slope(0, J, Sub)) - std::fabs(trail.slope(n - 1, J, Sub));
  return falls >= kFallingShare * (n - 1) && fall > criterion;
}

// The finding that a subset rests on one item, if there is one.
ConvergenceFinding* single_item_finding(std::vector<ConvergenceFinding>& out, int Sub) {
  for (ConvergenceFinding& f : out)
    if (f.kind == ConvergenceFinding::Kind::single_item_subset && f.dimension == Sub) return &f;
  return nullptr;
}

// In a subset that rests on one item, the others' specific slopes shrinking
// toward 0 are that same finding: they are named in it rather than on
// lines of their own.
void name_shrinking_in(ConvergenceFinding& f, const std::vector<int>& items) {
  if (items.empty()) return;
  std::string list;
  for (std::size_t i = 0; i < items.size(); ++i)
    list += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + std::to_string(items[i]);
  f.text += "; the specific slope" + std::string(items.size() == 1 ? " of item " : "s of items ") +
            list + " still shrink" + (items.size() == 1 ? "s" : "") + " toward 0";
}

void slopes_toward_zero(const RunState& S, const ItemPlaces& places, const SlopeTrail& trail,
                        double criterion, std::vector<ConvergenceFinding>& out) {
  const int n = trail.size();
  std::vector<std::vector<int>> folded(static_cast<std::size_t>(S.H + 1));
  std::vector<ConvergenceFinding> drifts;
  for (const ItemPlace& p : places.estimated()) {
    const Slopes s = slopes_of(S, p);
    for (const int Sub : {1, s.Sub}) {
      if (Sub == 0) continue;
      const double a = Sub == 1 ? s.primary : s.specific;
      if (!drifts_to_zero(trail, p.J, Sub, s.loading(a), criterion)) continue;
      if (Sub > 1 && single_item_finding(out, Sub) != nullptr) {
        folded[static_cast<std::size_t>(Sub)].push_back(p.J);
        continue;
      }
      ConvergenceFinding f{
          ConvergenceFinding::Kind::slope_toward_zero, p.J, Sub, s.loading(a), "", ""};
      f.text = "item " + std::to_string(p.J) + "'s " +
               (Sub == 1 ? std::string("primary") : "specific") + " slope shrank over the last " +
               std::to_string(n) + " cycles" +
               formatted(" from %.4f to %.4f (loading %.3f)", trail.slope(0, p.J, Sub),
                         trail.slope(n - 1, p.J, Sub), s.loading(a)) +
               ", drifting toward 0";
      f.remedy = (Sub == 1 ? std::string("check the item's keying or leave it out")
                           : "take item " + std::to_string(p.J) + " out of subset " +
                                 std::to_string(Sub) + " or drop the subset") +
                 ", or " + prior_remedy(S);
      drifts.push_back(f);
    }
  }
  for (int Sub = 2; Sub <= S.H; ++Sub) {
    if (ConvergenceFinding* f = single_item_finding(out, Sub))
      name_shrinking_in(*f, folded[static_cast<std::size_t>(Sub)]);
  }
  out.insert(out.end(), drifts.begin(), drifts.end());
}

}  // namespace

void SlopeTrail::record(const RunState& S) {
  if (ring_.empty()) {
    N_ = S.N;
    H_ = S.H;
    ring_.assign(kCycles, std::vector<double>(static_cast<std::size_t>(N_) * H_));
  }
  std::vector<double>& slot = ring_[static_cast<std::size_t>(count_ % kCycles)];
  for (int J = 1; J <= N_; ++J)
    for (int Sub = 1; Sub <= H_; ++Sub)
      slot[static_cast<std::size_t>(J - 1) * H_ + (Sub - 1)] = S.A(J, Sub);
  ++count_;
}

double SlopeTrail::slope(int i, int J, int Sub) const {
  const int oldest = count_ < kCycles ? 0 : count_ % kCycles;
  const std::vector<double>& slot = ring_[static_cast<std::size_t>((oldest + i) % kCycles)];
  return slot[static_cast<std::size_t>(J - 1) * H_ + (Sub - 1)];
}

const char* finding_name(ConvergenceFinding::Kind kind) {
  switch (kind) {
    case ConvergenceFinding::Kind::single_item_subset: return "single_item_subset";
    case ConvergenceFinding::Kind::communality_near_one: return "communality_near_one";
    case ConvergenceFinding::Kind::slope_toward_zero: return "slope_toward_zero";
  }
  return "";
}

std::vector<ConvergenceFinding> diagnose_convergence(const RunState& S, const ItemPlaces& places,
                                                     const SlopeTrail& trail, double criterion) {
  std::vector<ConvergenceFinding> out;
  // Fewer cycles than the trail holds: the run has simply not run long
  // enough, and estimates so early say nothing of where it is going.
  if (trail.size() < SlopeTrail::kCycles) return out;
  single_item_subsets(S, places, out);
  near_one_communalities(S, places, out);
  slopes_toward_zero(S, places, trail, criterion, out);
  return out;
}

}  // namespace pelmoran
