#include <algorithm>
#include <cmath>

#include "estimate/estimate_internal.h"
#include "estimate/estimate_tuning.h"

using namespace estimate_tuning;

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  return 0.5 * (upper + *std::max_element(values.begin(), values.begin() + middle));
}

RobustCentre Centre(const std::vector<double>& xs, const std::vector<double>& ys, const std::vector<double>* weightsX,
                    const std::vector<double>* weightsY) {
  RobustCentre centre;
  if (xs.empty()) return centre;
  // The median and the spread of the samples kept, then those within three
  // spreads of it kept, until that holds still: where a second group (an
  // overlay, a caption) lies close enough to widen the first spread, the
  // narrower spread of the larger group then leaves it out.
  std::vector<size_t> kept(xs.size());
  for (size_t i = 0; i < kept.size(); ++i) kept[i] = i;
  double medianX = 0.0, medianY = 0.0, spreadX = 0.0, spreadY = 0.0;
  for (int32_t round = 0; round < kCentreRounds; ++round) {
    std::vector<double> keptX, keptY;
    for (size_t i : kept) {
      keptX.push_back(xs[i]);
      keptY.push_back(ys[i]);
    }
    medianX = Median(keptX);
    medianY = Median(keptY);
    std::vector<double> deviationsX, deviationsY;
    for (size_t i : kept) {
      deviationsX.push_back(std::fabs(xs[i] - medianX));
      deviationsY.push_back(std::fabs(ys[i] - medianY));
    }
    // 1.4826 × the median absolute deviation estimates a normal deviation.
    spreadX = std::max(1.4826 * Median(deviationsX), 0.01);
    spreadY = std::max(1.4826 * Median(deviationsY), 0.01);
    const double toleranceX = std::max(3.0 * spreadX, 0.05);
    const double toleranceY = std::max(3.0 * spreadY, 0.05);
    std::vector<size_t> next;
    for (size_t i = 0; i < xs.size(); ++i) {
      if (std::fabs(xs[i] - medianX) <= toleranceX && std::fabs(ys[i] - medianY) <= toleranceY) next.push_back(i);
    }
    const bool settled = next == kept;
    if (next.empty()) break;
    kept = std::move(next);
    if (settled) break;
  }
  double sumX = 0.0, sumY = 0.0, totalX = 0.0, totalY = 0.0;
  for (size_t i : kept) {
    const double weightX = weightsX != nullptr ? (*weightsX)[i] : 1.0;
    const double weightY = weightsY != nullptr ? (*weightsY)[i] : 1.0;
    sumX += weightX * xs[i];
    sumY += weightY * ys[i];
    totalX += weightX;
    totalY += weightY;
  }
  centre.x = totalX > 0.0 ? sumX / totalX : medianX;
  centre.y = totalY > 0.0 ? sumY / totalY : medianY;
  centre.spreadX = spreadX;
  centre.spreadY = spreadY;
  centre.inliers = static_cast<int32_t>(kept.size());
  return centre;
}

RobustCentre SampleCentre(const std::vector<BlockSample>& samples, FieldTiming timing) {
  std::vector<double> xs, ys, weightsX, weightsY;
  for (const BlockSample& sample : samples) {
    double x = 0.0, y = 0.0;
    SampleMisalignment(sample, timing, &x, &y);
    xs.push_back(x);
    ys.push_back(y);
    weightsX.push_back(sample.weightX);
    weightsY.push_back(sample.weightY);
  }
  return Centre(xs, ys, &weightsX, &weightsY);
}

int32_t SamplesNear(const std::vector<BlockSample>& samples, FieldTiming timing, double x, double y, double tolerance) {
  int32_t count = 0;
  for (const BlockSample& sample : samples) {
    double sx = 0.0, sy = 0.0;
    SampleMisalignment(sample, timing, &sx, &sy);
    if (std::fabs(sx - x) <= tolerance && std::fabs(sy - y) <= tolerance) ++count;
  }
  return count;
}
