/*
 * Finds robust two-dimensional centres of per-block misalignment samples. Centre narrows a set
 * around its median by scaled median absolute deviations, then takes the weighted mean of what
 * survives along with the spreads and the inlier count. MisalignmentsOf turns block samples into
 * misalignments under one field timing through SampleMisalignment, in parallel vectors whose index
 * i matches samples[i]; SampleCentre and SampleCentreWithoutStrayPlaces pass these to Centre, and
 * the latter also drops whole block places that sit far from the other places. SamplesNear counts
 * the samples that fall within a square tolerance of a point under a timing.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "estimate/estimate_internal.h"
#include "estimate/estimate_tuning.h"

using namespace estimate_tuning;

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  // For an even count, nth_element leaves the smaller half before middle, so its largest element
  // is the lower middle value: {4, 1, 3, 2} gives 3 at middle 2 and 2 below it, so the median is
  // 2.5.
  return 0.5 * (upper + *std::max_element(values.begin(), values.begin() + middle));
}

RobustCentre Centre(const std::vector<double>& xs, const std::vector<double>& ys, const std::vector<double>* weightsX,
                    const std::vector<double>* weightsY, std::vector<size_t>* keptOut) {
  RobustCentre centre;
  if (xs.empty()) return centre;
  // The median and the spread of the samples kept, then those within three
  // spreads of it kept, until that holds still: where a second group (an
  // overlay, a caption) lies close enough to widen the first spread, the
  // narrower spread of the larger group then leaves it out.
  std::vector<size_t> kept(xs.size());
  for (size_t i = 0; i < kept.size(); ++i) kept[i] = i;
  double medianX = 0.0, medianY = 0.0, spreadX = 0.0, spreadY = 0.0;
  // The loop ends early once the kept set repeats; if no sample falls within tolerance, the
  // previous kept set stands rather than an empty one.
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
    // The floors keep identical samples (a spread of 0) from leaving a zero tolerance: a spread
    // floored at 0.01 gives 3 × 0.01 = 0.03, which is then raised to 0.05.
    spreadY = std::max(1.4826 * Median(deviationsY), 0.01);
    const double toleranceX = std::max(3.0 * spreadX, 0.05);
    const double toleranceY = std::max(3.0 * spreadY, 0.05);
    std::vector<size_t> next;
    // Every sample is tested again, not only those kept, so a sample dropped in one round can come
    // back once the median moves.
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
  // Where the kept weights sum to zero or less on an axis, that axis's last median stands in for
  // the weighted mean.
  centre.x = totalX > 0.0 ? sumX / totalX : medianX;
  centre.y = totalY > 0.0 ? sumY / totalY : medianY;
  centre.spreadX = spreadX;
  centre.spreadY = spreadY;
  centre.inliers = static_cast<int32_t>(kept.size());
  if (keptOut != nullptr) *keptOut = std::move(kept);
  return centre;
}

WeightedMisalignments MisalignmentsOf(const std::vector<BlockSample>& samples, FieldTiming timing) {
  WeightedMisalignments out;
  for (const BlockSample& sample : samples) {
    double x = 0.0, y = 0.0;
    SampleMisalignment(sample, timing, &x, &y);
    out.xs.push_back(x);
    out.ys.push_back(y);
    out.weightsX.push_back(sample.weightX);
    out.weightsY.push_back(sample.weightY);
  }
  return out;
}

namespace {

struct WeightedMean {
  double x = 0.0, y = 0.0;
  bool valid = false;
};

WeightedMean MeanOf(const WeightedMisalignments& m, const std::vector<size_t>& indices) {
  double sumX = 0.0, sumY = 0.0, totalX = 0.0, totalY = 0.0;
  for (size_t i : indices) {
    sumX += m.weightsX[i] * m.xs[i];
    sumY += m.weightsY[i] * m.ys[i];
    totalX += m.weightsX[i];
    totalY += m.weightsY[i];
  }
  // A zero total weight on either axis makes the mean invalid; callers then keep the centre they
  // already had.
  if (totalX <= 0.0 || totalY <= 0.0) return {};
  return {sumX / totalX, sumY / totalY, true};
}

// Spread as Centre takes it: 1.4826 × the median absolute deviation.
double Spread(const std::vector<double>& values, double median) {
  std::vector<double> deviations;
  for (double value : values) deviations.push_back(std::fabs(value - median));
  return 1.4826 * Median(deviations);
}

}  // namespace

RobustCentre SampleCentre(const std::vector<BlockSample>& samples, FieldTiming timing) {
  WeightedMisalignments m = MisalignmentsOf(samples, timing);
  return Centre(m.xs, m.ys, &m.weightsX, &m.weightsY);
}

RobustCentre SampleCentreWithoutStrayPlaces(const std::vector<BlockSample>& samples, FieldTiming timing) {
  const WeightedMisalignments m = MisalignmentsOf(samples, timing);
  std::vector<size_t> kept;
  RobustCentre centre = Centre(m.xs, m.ys, &m.weightsX, &m.weightsY, &kept);
  std::map<std::pair<float, float>, std::vector<size_t>> places;
  // Samples are grouped by their exact block position, so only samples of one block place across
  // frames share a group.
  for (size_t i : kept) places[{samples[i].atX, samples[i].atY}].push_back(i);
  std::vector<const std::vector<size_t>*> measured;
  std::vector<double> placeXs, placeYs;
  for (const auto& [at, members] : places) {
    // Places with too few samples, or with no weight, are not judged; their samples stay kept
    // whatever their values.
    if (members.size() < kFewestSamplesPerPlace) continue;
    const WeightedMean mean = MeanOf(m, members);
    if (!mean.valid) continue;
    measured.push_back(&members);
    placeXs.push_back(mean.x);
    placeYs.push_back(mean.y);
  }
  // With fewer than kFewestPlaces judged places, the median over places means little, so Centre's
  // result is returned unchanged.
  if (measured.size() < kFewestPlaces) return centre;
  const double medianX = Median(placeXs), medianY = Median(placeYs);
  const double toleranceX = std::max(kStrayPlaceSpreads * Spread(placeXs, medianX), kStrayPlaceFloor);
  const double toleranceY = std::max(kStrayPlaceSpreads * Spread(placeYs, medianY), kStrayPlaceFloor);
  std::vector<bool> stray(m.xs.size(), false);
  for (size_t p = 0; p < measured.size(); ++p) {
    if (std::fabs(placeXs[p] - medianX) <= toleranceX && std::fabs(placeYs[p] - medianY) <= toleranceY) continue;
    for (size_t i : *measured[p]) stray[i] = true;
  }
  std::erase_if(kept, [&](size_t i) { return stray[i]; });
  const WeightedMean mean = MeanOf(m, kept);
  if (!mean.valid) return centre;
  // Only the position and the inlier count are replaced; the spreads stay those that Centre found
  // before the stray places were removed.
  centre.x = mean.x;
  centre.y = mean.y;
  centre.inliers = static_cast<int32_t>(kept.size());
  return centre;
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
