#include <cmath>

#include "estimate/estimate_internal.h"
#include "estimate/estimate_tuning.h"

using namespace estimate_tuning;

namespace {

double NormalCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

}  // namespace

double RoundingConfidence(double value, double standardError) {
  const double margin = 0.5 - std::fabs(value - std::round(value));
  return NormalCdf((margin - kBiasEighths) / (standardError + kErrorFloorEighths));
}
