// Category response curves and test information along the primary
// dimension, from the final parameters, with the specific dimensions held
// at 0 as in the graph file. The latent value is taken in the metric of the
// score file: a higher value means higher categories.
#pragma once

#include <vector>

#include "tools/report/results.h"

namespace pelmoran::report_tool {

// -4 to 4 in steps of 0.1.
std::vector<double> theta_grid();

// Probability of each category 1..K of the item at theta; empty when the
// item's parameters are not all known.
std::vector<double> category_probabilities(const Item& item, double theta);

// Fisher information of the item about the primary dimension at theta.
double item_information(const Item& item, double theta);

struct InformationPoint {
  double theta, information, standard_error;  // SE = 1 / sqrt(information)
};
std::vector<InformationPoint> test_information(const Results& results);

}  // namespace pelmoran::report_tool
