#include <algorithm>
#include <cmath>

#include "estimate/estimate_internal.h"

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
  const double medianX = Median(xs);
  const double medianY = Median(ys);
  std::vector<double> deviationsX, deviationsY;
  for (size_t i = 0; i < xs.size(); ++i) {
    deviationsX.push_back(std::fabs(xs[i] - medianX));
    deviationsY.push_back(std::fabs(ys[i] - medianY));
  }
  // 1.4826 × the median absolute deviation estimates a normal deviation.
  const double spreadX = std::max(1.4826 * Median(deviationsX), 0.01);
  const double spreadY = std::max(1.4826 * Median(deviationsY), 0.01);
  const double toleranceX = std::max(3.0 * spreadX, 0.05);
  const double toleranceY = std::max(3.0 * spreadY, 0.05);
  double sumX = 0.0, sumY = 0.0, totalX = 0.0, totalY = 0.0;
  int32_t count = 0;
  for (size_t i = 0; i < xs.size(); ++i) {
    if (std::fabs(xs[i] - medianX) > toleranceX || std::fabs(ys[i] - medianY) > toleranceY) continue;
    const double weightX = weightsX != nullptr ? (*weightsX)[i] : 1.0;
    const double weightY = weightsY != nullptr ? (*weightsY)[i] : 1.0;
    sumX += weightX * xs[i];
    sumY += weightY * ys[i];
    totalX += weightX;
    totalY += weightY;
    ++count;
  }
  centre.x = totalX > 0.0 ? sumX / totalX : medianX;
  centre.y = totalY > 0.0 ? sumY / totalY : medianY;
  centre.spreadX = spreadX;
  centre.spreadY = spreadY;
  centre.inliers = count;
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

int32_t SamplesNear(const std::vector<BlockSample>& samples, FieldTiming timing, double x, double y,
                    double tolerance) {
  int32_t count = 0;
  for (const BlockSample& sample : samples) {
    double sx = 0.0, sy = 0.0;
    SampleMisalignment(sample, timing, &sx, &sy);
    if (std::fabs(sx - x) <= tolerance && std::fabs(sy - y) <= tolerance) ++count;
  }
  return count;
}
