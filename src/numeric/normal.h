// Normal distribution functions of the item model. Their constants and
// cut-offs decide every printed number, so they are kept exactly as fixed
// here, not replaced by the standard library's erfc.
#pragma once

namespace pelmoran {

// Normal cumulative probability: the polynomial tail approximation with
// p = 0.2316418 and the ten-digit root of two pi; fixed tails beyond +-8
// keep PHI strictly inside (0, 1), so logs of P and 1 - P stay finite.
double PHI(double Z);

// Normal density with the same ten-digit divisor; 0 once Z*Z exceeds 360.
double PHIY(double Z);

// The slope of PHI as it is computed (of its polynomial approximation, not
// the exact density; 0 in the fixed tails): derivatives of the model's own
// probabilities in its parameters need it.
double PHI_SLOPE(double Z);

// PHI(Z) and PHIY(Z) together, bit for bit the same values, with one
// exponential where both need it (the M-steps want both at every node).
void PHI_PHIY(double Z, double& P, double& D);

}  // namespace pelmoran
