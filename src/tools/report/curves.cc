#include "tools/report/curves.h"

#include <cmath>
#include <limits>

#include "numeric/normal.h"

namespace pelmoran::report_tool {

namespace {

// The item model's predictor at primary value x for boundary k (0-based):
// the probability of category k+1 or lower is PHI of it. The score metric
// is the model's with the sign reversed, so x = -theta.
bool predictors(const Item& item, double theta, std::vector<double>& z) {
  if (item.excluded || item.slopes.empty() || !item.slopes[0].value) return false;
  const double a = *item.slopes[0].value, x = -theta;
  z.clear();
  for (double b : item.boundary_intercepts) z.push_back(x * a + b);
  return !z.empty() && static_cast<int>(z.size()) == item.categories - 1;
}

}  // namespace

std::vector<double> theta_grid() {
  std::vector<double> grid;
  for (int i = -40; i <= 40; ++i) grid.push_back(i / 10.0);
  return grid;
}

std::vector<double> category_probabilities(const Item& item, double theta) {
  std::vector<double> z;
  if (!predictors(item, theta, z)) return {};
  std::vector<double> p;
  double below = 0.0;
  for (double zk : z) {
    const double cumulative = PHI(zk);
    p.push_back(cumulative - below);
    below = cumulative;
  }
  p.push_back(1.0 - below);
  return p;
}

// dP_k/dtheta = a (phi(z_k) - phi(z_k-1)) up to sign, with phi = 0 beyond
// the outer boundaries; the information is the sum of its square over P_k.
double item_information(const Item& item, double theta) {
  std::vector<double> z;
  if (!predictors(item, theta, z)) return 0.0;
  const double a = *item.slopes[0].value;
  double info = 0.0, below_c = 0.0, below_d = 0.0;
  for (std::size_t k = 0; k <= z.size(); ++k) {
    const double c = k < z.size() ? PHI(z[k]) : 1.0;
    const double d = k < z.size() ? PHIY(z[k]) : 0.0;
    const double p = c - below_c, dp = a * (d - below_d);
    if (p > 0.0) info += dp * dp / p;
    below_c = c;
    below_d = d;
  }
  return info;
}

std::vector<InformationPoint> test_information(const Results& results) {
  std::vector<InformationPoint> curve;
  for (double theta : theta_grid()) {
    double total = 0.0;
    for (const Item& item : results.item) total += item_information(item, theta);
    const double se =
        total > 0.0 ? 1.0 / std::sqrt(total) : std::numeric_limits<double>::infinity();
    curve.push_back({theta, total, se});
  }
  return curve;
}

}  // namespace pelmoran::report_tool
