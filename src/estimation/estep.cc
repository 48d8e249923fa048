#include "estimation/estep.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "numeric/normal.h"

namespace pelmoran {

int scale_exponent(int N, int H) { return std::min(N / (H - 1), 1000); }

double scale_factor(int N, int H) { return std::ldexp(1.0, scale_exponent(N, H)); }

int nonempty_subsets(const RunState& S) {
  int G = 0;
  for (int Sub = 1; Sub <= S.H; ++Sub) G += S.NS(Sub) > 0 ? 1 : 0;
  return G;
}

namespace {

bool ignores_specific_node(const RunState& S, int Sub) { return S.UNI == 1 || Sub == 1; }

// Argument of PHI for boundary k: (x1*a1 + x2*a2) + b, then + d in the
// rating-scale model.
double boundary(const RunState& S, double predictor, int J, int k) {
  if (S.RATING == 0) return predictor + S.B(J, k);
  return (predictor + S.B(J, 1)) + S.D(k);
}

}  // namespace

double PVAL(const RunState& S, int J, int Sub, int T1, int Q1, int Q2) {
  double predictor = S.X(Q1) * S.A(J, 1);
  if (!ignores_specific_node(S, Sub)) predictor = predictor + S.X(Q2) * S.A(J, Sub);
  if (T1 == 1) return PHI(boundary(S, predictor, J, T1));
  const double ZJK2 = boundary(S, predictor, J, T1 - 1);
  if (T1 == S.NCAT(J)) return 1.0 - PHI(ZJK2);
  return PHI(boundary(S, predictor, J, T1)) - PHI(ZJK2);
}

EStep::EStep(const RunState& S) {
  const std::size_t MM = static_cast<std::size_t>(S.M) * static_cast<std::size_t>(S.M);
  listings_.resize(static_cast<std::size_t>(S.H) + 1);
  one_slope_.resize(static_cast<std::size_t>(S.H) + 1);
  first_.assign(static_cast<std::size_t>(S.N) + 1, {0, 0});
  std::size_t rows = 0;
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    one_slope_[Sub] = ignores_specific_node(S, Sub);
    for (int JS = 1; JS <= S.NS(Sub); ++JS) {
      const int J = S.ITEM(Sub, JS);
      if (first_[static_cast<std::size_t>(J)].first == 0) first_[static_cast<std::size_t>(J)] = {Sub, JS};
      listings_[Sub].push_back({J, S.NCAT(J), rows * MM});
      rows += static_cast<std::size_t>(S.NCAT(J));
    }
  }
  table_.assign(rows * MM, 0.0);
  F_.assign(MM, 0.0);
  ADD_.assign(MM, 0.0);
  scale_ = scale_factor(S.N, S.H);
  M_ = S.M;
}

double EStep::table(int Sub, int JS, int k, int Q1, int Q2) const {
  const Listing& l = listings_[static_cast<std::size_t>(Sub)][static_cast<std::size_t>(JS - 1)];
  return table_[l.row + static_cast<std::size_t>(k - 1) * F_.size() +
                static_cast<std::size_t>(Q1 - 1) * static_cast<std::size_t>(M_) +
                static_cast<std::size_t>(Q2 - 1)];
}

double EStep::primary_table(int J, int k, int Q1) const {
  const auto [Sub, JS] = first_[static_cast<std::size_t>(J)];
  return table(Sub, JS, k, Q1, 1);
}

// One-slope listings do not depend on the specific node: their values are
// computed once per primary node and repeated along the row.
void EStep::tabulate(const RunState& S) {
  const int M = S.M;
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    const bool flat = one_slope_[static_cast<std::size_t>(Sub)];
    for (const Listing& l : listings_[static_cast<std::size_t>(Sub)]) {
      for (int k = 1; k <= l.ncat; ++k) {
        double* block = &table_[l.row + static_cast<std::size_t>(k - 1) * F_.size()];
        for (int Q1 = 1; Q1 <= M; ++Q1) {
          double* row = block + static_cast<std::ptrdiff_t>(Q1 - 1) * M;
          for (int Q2 = 1; Q2 <= M; ++Q2) {
            row[Q2 - 1] = flat && Q2 > 1 ? row[0] : PVAL(S, l.J, Sub, k, Q1, Q2);
          }
        }
      }
    }
  }
}

// LLS(Sub,Q1,Q2) = scale x the product of the answered items' probabilities
// in list order; ELS, EL and PROB follow by weighted sums in node order.
double EStep::likelihood(RunState& S, int C) {
  const int M = S.M;
  const std::size_t MM = F_.size();
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    if (S.NS(Sub) == 0) continue;
    const bool flat = one_slope_[static_cast<std::size_t>(Sub)];
    const std::size_t stride = flat ? static_cast<std::size_t>(M) : 1;
    std::fill(F_.begin(), F_.end(), scale_);
    for (const Listing& l : listings_[static_cast<std::size_t>(Sub)]) {
      const int o = S.ORTH(C, l.J);
      if (o < 1 || o > l.ncat) continue;
      const double* row = &table_[l.row + static_cast<std::size_t>(o - 1) * MM];
      for (std::size_t q = 0; q < MM; q += stride) F_[q] *= row[q];
    }
    double* lls = S.LLS.ptr(Sub, 1, 1);
    for (int Q1 = 1; Q1 <= M; ++Q1) {
      const double* f = &F_[static_cast<std::size_t>(Q1 - 1) * static_cast<std::size_t>(M)];
      double* out = lls + static_cast<std::ptrdiff_t>(Q1 - 1) * M;
      double P = 0.0;
      for (int Q2 = 1; Q2 <= M; ++Q2) {
        out[Q2 - 1] = flat ? f[0] : f[Q2 - 1];
        P = P + S.W(Q2) * out[Q2 - 1];
      }
      S.ELS(Sub, Q1) = P;
    }
  }
  double PROB = 0.0;
  for (int Q1 = 1; Q1 <= M; ++Q1) {
    double F2 = 1.0;
    for (int Sub = 1; Sub <= S.H; ++Sub) {
      if (S.NS(Sub) != 0) F2 = F2 * S.ELS(Sub, Q1);
    }
    S.EL(Q1) = F2;
    PROB = PROB + S.W(Q1) * F2;
  }
  return PROB;
}

// ADD is the posterior weight of the node pair for the subset, times the
// pattern's frequency; a pattern of probability 0 adds nothing.
void EStep::accumulate(RunState& S, int C) {
  const double PROB = S.PROB(C);
  if (PROB == 0.0) return;
  const int M = S.M;
  const std::size_t MM = F_.size();
  const double RC = S.R(C);
  for (int Sub = 1; Sub <= S.H; ++Sub) {
    if (S.NS(Sub) == 0) continue;
    const double* lls = S.LLS.ptr(Sub, 1, 1);
    for (int Q1 = 1; Q1 <= M; ++Q1) {
      const double ELS = S.ELS(Sub, Q1);
      const double lead = (S.EL(Q1) * RC);
      for (int Q2 = 1; Q2 <= M; ++Q2) {
        const std::size_t q = static_cast<std::size_t>(Q1 - 1) * M + static_cast<std::size_t>(Q2 - 1);
        const double DVAL = ELS == 0.0 ? 0.0 : lls[q] / ELS;
        ADD_[q] = (((lead * DVAL) * S.W(Q1)) * S.W(Q2)) / PROB;
      }
    }
    for (const Listing& l : listings_[static_cast<std::size_t>(Sub)]) {
      const int o = S.ORTH(C, l.J);
      if (o < 1 || o > l.ncat) continue;
      double* r = S.RBAR.ptr(l.J, o, 1, 1);
      for (std::size_t q = 0; q < MM; ++q) r[q] += ADD_[q];
    }
    double* n = S.NBAR.ptr(Sub, 1, 1);
    for (std::size_t q = 0; q < MM; ++q) n[q] += ADD_[q];
  }
}

void EStep::run(RunState& S, PatternObserver* observer) {
  std::fill(S.RBAR.data(), S.RBAR.data() + S.RBAR.size(), 0.0);
  std::fill(S.NBAR.data(), S.NBAR.data() + S.NBAR.size(), 0.0);
  tabulate(S);
  for (int C = 1; C <= S.NOR; ++C) {
    S.PROB(C) = likelihood(S, C);
    if (observer != nullptr) observer->pattern(S, C);
    accumulate(S, C);
  }
}

double log_likelihood(const RunState& S) {
  double S1 = 0.0, S2 = 0.0;
  for (int C = 1; C <= S.NOR; ++C) {
    if (S.PROB(C) > 0.0) {
      S1 += S.R(C) * std::log(S.PROB(C));
      S2 += S.R(C);
    }
  }
  const double GE = static_cast<double>(nonempty_subsets(S)) * scale_exponent(S.N, S.H);
  return S1 - S2 * GE * std::numbers::ln2;
}

}  // namespace pelmoran
