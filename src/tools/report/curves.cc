#include "tools/report/curves.h"

#include <cmath>
#include <limits>

#include "model/item_function.h"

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
  std::vector<double> p(z.size() + 1);
  probabilities_from_boundaries(item.categories, z.data(), p.data());
  return p;
}

// dP_k/dtheta = a (phi(z_k) - phi(z_k-1)) up to sign, with phi = 0 beyond
// the outer boundaries; the information is the sum of its square over P_k.
double item_information(const Item& item, double theta) {
  std::vector<double> z;
  if (!predictors(item, theta, z)) return 0.0;
  const double a = *item.slopes[0].value;
  std::vector<double> phi(z.size()), p(z.size() + 1), dp(z.size() + 1);
  probabilities_and_densities(item.categories, z.data(), phi.data(), p.data(), dp.data());
  double info = 0.0;
  for (std::size_t k = 0; k < p.size(); ++k) {
    const double d = a * dp[k];
    if (p[k] > 0.0) info += d * d / p[k];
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
