#include <cmath>

#include "estimate/estimate_internal.h"
#include "estimate/estimate_tuning.h"

using namespace estimate_tuning;

namespace {

double NormalCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

}  // namespace

double RoundingConfidence(double value, double standardError) {
  // The chance that the true value lies within the eighth `value` rounds
  // to, that eighth narrowed on both sides by the method's own bias.
  const double nearest = std::round(value);
  const double error = standardError + kErrorFloorEighths;
  const double above = (nearest + 0.5 - kBiasEighths - value) / error;
  const double below = (nearest - 0.5 + kBiasEighths - value) / error;
  return std::max(0.0, NormalCdf(above) - NormalCdf(below));
}
