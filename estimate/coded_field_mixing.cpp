/*
 * Measures and undoes the pull that a coder exerts on field misalignment when it mixes a frame's
 * two fields. ExplainedFieldDifference scores how much better a block's measured displacement
 * matches than the fields' coincidence. The file-local splitter divides samples at each pair's
 * median of that score, and CoderMixingGap and BlocksTheCoderLeftApart compare the two halves by
 * their robust centres. RemeasureWithoutMergedCells refines one block again with the coder cells
 * that coincidence explains weighted out. CentreWithoutCoderPull extrapolates misalignments along
 * a line to zero pull, widening its errors with a leave-one-frame-out jackknife.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "estimate/estimate_internal.h"
#include "estimate/estimate_tuning.h"

using namespace estimate_tuning;

namespace {

// Mean square of bottom − top(p − d) over the block; false where the block
// leaves the plane.
bool MeanSquareDifference(const FloatPlane& top, const FloatPlane& bottom, const Block& block, double dx, double dy,
                          double* meanSquare) {
  // The buffer is kept per thread and reused across calls; it is resized to the block on each
  // call.
  thread_local std::vector<float> warped;
  warped.resize(static_cast<size_t>(block.width) * block.height);
  // If any interpolation tap leaves the plane, the function returns false and leaves *meanSquare
  // untouched.
  if (!SampleDisplacedBlock(top, block.left, block.top, block.width, block.height, dx, dy, warped.data())) return false;
  double sum = 0.0;
  for (int32_t y = 0; y < block.height; ++y) {
    for (int32_t x = 0; x < block.width; ++x) {
      const double d = bottom.At(block.left + x, block.top + y) - warped[static_cast<size_t>(y) * block.width + x];
      sum += d * d;
    }
  }
  *meanSquare = sum / (static_cast<double>(block.width) * block.height);
  return true;
}

}  // namespace

double ExplainedFieldDifference(const FloatPlane& top, const FloatPlane& bottom, const Block& block, int32_t level,
                                double dx, double dy) {
  // Fields that coincide sit half a field line apart: bottom(p) = top(p + ½).
  double coincident = 0.0, displaced = 0.0;
  // Both displacements are scaled from level 0 to this level by 2^-level; for example, coincidence
  // at -0.5 field line becomes -0.25 on level 1. A positive result means (dx, dy) matches better
  // than coincidence.
  if (!MeanSquareDifference(top, bottom, block, 0.0, std::ldexp(-0.5, -level), &coincident) ||
      !MeanSquareDifference(top, bottom, block, std::ldexp(dx, -level), std::ldexp(dy, -level), &displaced)) {
    // A block that either sampling cannot cover scores 0, as if its displacement explained
    // nothing.
    return 0.0;
  }
  return coincident - displaced;
}

namespace {

// Each sampled frame's blocks split at the median of the field difference
// their displacement explains: frames differ in contrast and in how hard the
// coder quantized them.
void SplitByExplainedDifference(const std::vector<BlockSample>& samples, std::vector<BlockSample>* apart,
                                std::vector<BlockSample>* merged) {
  int32_t pairs = 0;
  // The pair indices are used as 0-based positions. The list is sized by the largest index plus
  // one.
  for (const BlockSample& sample : samples) pairs = std::max(pairs, sample.pair + 1);
  std::vector<std::vector<double>> explained(static_cast<size_t>(pairs));
  for (const BlockSample& sample : samples)
    explained[static_cast<size_t>(sample.pair)].push_back(sample.explainedDifference);
  std::vector<double> medians;
  // Each pair's values are moved into Median, so `explained` is consumed here.
  for (std::vector<double>& values : explained) medians.push_back(Median(std::move(values)));
  for (const BlockSample& sample : samples) {
    (sample.explainedDifference < medians[static_cast<size_t>(sample.pair)] ? *merged : *apart).push_back(sample);
  }
}

}  // namespace

MixingGap CoderMixingGap(const std::vector<BlockSample>& samples, FieldTiming timing) {
  std::vector<BlockSample> apart, merged;
  SplitByExplainedDifference(samples, &apart, &merged);
  // Without both groups there is nothing to compare, and the gap is zero on both axes.
  if (apart.empty() || merged.empty()) return {};
  const RobustCentre a = SampleCentre(apart, timing);
  const RobustCentre m = SampleCentre(merged, timing);
  return {a.x - m.x, a.y - m.y};
}

std::vector<BlockSample> BlocksTheCoderLeftApart(const std::vector<BlockSample>& samples, FieldTiming timing) {
  std::vector<BlockSample> apart, merged;
  SplitByExplainedDifference(samples, &apart, &merged);
  if (apart.empty() || merged.empty()) return {};
  const RobustCentre a = SampleCentre(apart, timing);
  const RobustCentre m = SampleCentre(merged, timing);
  // This is the standard error of the difference of two means. Each group's spread is divided by
  // the square root of its inlier count, and the two are combined in quadrature. max(1, …) keeps a
  // group with no inliers from dividing by zero.
  const auto standardError = [](double spreadA, int32_t countA, double spreadM, int32_t countM) {
    return std::hypot(spreadA / std::sqrt(std::max(1, countA)), spreadM / std::sqrt(std::max(1, countM)));
  };
  const double gapX = a.x - m.x, gapY = a.y - m.y;
  // A clear gap on either axis is enough, but both axes must stay within kMixingLargestGap.
  const bool significant =
      std::fabs(gapX) > kMixingSignificance * standardError(a.spreadX, a.inliers, m.spreadX, m.inliers) ||
      std::fabs(gapY) > kMixingSignificance * standardError(a.spreadY, a.inliers, m.spreadY, m.inliers);
  const bool withinPull = std::fabs(gapX) <= kMixingLargestGap && std::fabs(gapY) <= kMixingLargestGap;
  return significant && withinPull ? apart : std::vector<BlockSample>{};
}

bool RemeasureWithoutMergedCells(const FloatPlane& top, const FloatPlane& bottom, const Block& block, int32_t level,
                                 int32_t originX, int32_t originY, double* dx, double* dy) {
  const int32_t width = block.width, height = block.height;
  const size_t count = static_cast<size_t>(width) * height;
  thread_local std::vector<float> displaced, coincident, weights;
  displaced.resize(count);
  coincident.resize(count);
  // The displacement is converted from level 0 units to this level's samples.
  const double levelX = std::ldexp(*dx, -level), levelY = std::ldexp(*dy, -level);
  if (!SampleDisplacedBlock(top, block.left, block.top, width, height, levelX, levelY, displaced.data()) ||
      !SampleDisplacedBlock(top, block.left, block.top, width, height, 0.0, std::ldexp(-0.5, -level),
                            coincident.data())) {
    return false;
  }
  // The coder's cell of each of the block's columns and rows, counted from
  // the block's first.
  const auto cellsAlong = [level](int32_t origin, int32_t first, int32_t count, int32_t cellSize) {
    std::vector<int32_t> cells(static_cast<size_t>(count));
    const int32_t firstCell = (origin + (first << level)) / cellSize;
    for (int32_t i = 0; i < count; ++i)
      cells[static_cast<size_t>(i)] = (origin + ((first + i) << level)) / cellSize - firstCell;
    return cells;
  };
  const std::vector<int32_t> cellColumn = cellsAlong(originX, block.left, width, kCoderCellWidth);
  const std::vector<int32_t> cellRow = cellsAlong(originY, block.top, height, kCoderCellHeight);
  // Cell indices start at 0 and rise with x, so the last column's cell plus one gives the count
  // across.
  const int32_t cellsX = cellColumn.back() + 1;
  const auto cellOf = [&](int32_t x, int32_t y) {
    return static_cast<size_t>(cellRow[static_cast<size_t>(y)]) * cellsX +
           static_cast<size_t>(cellColumn[static_cast<size_t>(x)]);
  };
  // Per-cell sums of squared difference, one at the measured displacement and one at coincidence.
  std::vector<double> atDisplaced(static_cast<size_t>(cellsX) * (cellRow.back() + 1)), atCoincident(atDisplaced.size());
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      const double b = bottom.At(block.left + x, block.top + y);
      atDisplaced[cellOf(x, y)] += (b - displaced[i]) * (b - displaced[i]);
      atCoincident[cellOf(x, y)] += (b - coincident[i]) * (b - coincident[i]);
    }
  }
  std::vector<bool> merged(atDisplaced.size());
  size_t mergedCount = 0;
  for (size_t c = 0; c < merged.size(); ++c) {
    // A cell counts as merged when coincidence matches it at least as well as the measured
    // displacement, so ties count as merged.
    merged[c] = atCoincident[c] <= atDisplaced[c];
    mergedCount += merged[c];
  }
  // The block keeps its displacement when no cell merged, or when merged cells exceed the
  // kMostlyMergedCells share. Too few pixels would then remain to measure.
  if (mergedCount == 0 || static_cast<double>(mergedCount) > kMostlyMergedCells * static_cast<double>(merged.size())) {
    return true;
  }
  weights.resize(count);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x)
      weights[static_cast<size_t>(y) * width + x] = merged[cellOf(x, y)] ? 0.0f : 1.0f;
  }
  // The whole block passed the correlation test already; the cells left out
  // lower it.
  double remeasuredX = levelX, remeasuredY = levelY, correlation = 0.0;
  // The refinement starts from the level-scaled displacement. If it fails, *dx and *dy are
  // returned unchanged because the assignments below are skipped.
  if (!RefineBlockDisplacement(top, bottom, block.left, block.top, width, height, &remeasuredX, &remeasuredY, 0.0,
                               &correlation, weights.data())) {
    return false;
  }
  *dx = std::ldexp(remeasuredX, level);
  *dy = std::ldexp(remeasuredY, level);
  return true;
}

namespace {

// A straight-line fit with the standard errors of its two coefficients. `valid` holds only when at
// least three points are given and z varies.
struct LineFit {
  double intercept = 0.0;
  double slope = 0.0;
  double interceptError = 0.0;
  double slopeError = 0.0;
  bool valid = false;
};

// Least squares of v against z.
LineFit FitLine(const std::vector<double>& z, const std::vector<double>& v) {
  LineFit fit;
  const size_t n = z.size();
  // The residual variance divides by n − 2, so at least three points are needed.
  if (n < 3) return fit;
  double meanZ = 0.0, meanV = 0.0;
  for (size_t i = 0; i < n; ++i) {
    meanZ += z[i];
    meanV += v[i];
  }
  meanZ /= static_cast<double>(n);
  meanV /= static_cast<double>(n);
  double szz = 0.0, szv = 0.0;
  for (size_t i = 0; i < n; ++i) {
    szz += (z[i] - meanZ) * (z[i] - meanZ);
    szv += (z[i] - meanZ) * (v[i] - meanV);
  }
  // When every z is equal, the slope is undefined.
  if (szz <= 0.0) return fit;
  fit.slope = szv / szz;
  fit.intercept = meanV - fit.slope * meanZ;
  double residuals = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double r = v[i] - fit.intercept - fit.slope * z[i];
    residuals += r * r;
  }
  const double variance = residuals / static_cast<double>(n - 2);
  fit.slopeError = std::sqrt(variance / szz);
  // The intercept's standard error is sqrt(s² (1/n + mean(z)² / Szz)).
  fit.interceptError = std::sqrt(variance * (1.0 / static_cast<double>(n) + meanZ * meanZ / szz));
  fit.valid = true;
  return fit;
}

// The fit's errors, raised to the spread of the fits that each leave one
// sampled frame out (a jackknife): blocks of one frame share its errors,
// which least squares over single blocks does not see.
void WidenErrorsByFrame(const std::vector<double>& z, const std::vector<double>& v,
                        const std::vector<int32_t>& frameOf, LineFit* fit) {
  // These are the distinct frame ids; each is left out once.
  std::vector<int32_t> frames = frameOf;
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  // With fewer than four frames, the jackknife spread is not trusted, and the errors are left as
  // they are.
  if (frames.size() < 4) return;
  std::vector<double> slopes, intercepts;
  for (int32_t left : frames) {
    std::vector<double> partZ, partV;
    for (size_t k = 0; k < z.size(); ++k) {
      if (frameOf[k] == left) continue;
      partZ.push_back(z[k]);
      partV.push_back(v[k]);
    }
    const LineFit part = FitLine(partZ, partV);
    if (!part.valid) continue;
    slopes.push_back(part.slope);
    intercepts.push_back(part.intercept);
  }
  const double count = static_cast<double>(slopes.size());
  // The same limit applies to the number of leave-one-out fits that turned out valid.
  if (count < 4) return;
  const auto spread = [count](const std::vector<double>& values) {
    double mean = 0.0;
    for (double value : values) mean += value;
    mean /= count;
    double sum = 0.0;
    for (double value : values) sum += (value - mean) * (value - mean);
    // The jackknife standard deviation is sqrt((n − 1)/n Σ(θi − mean)²). For example, slopes 1, 1,
    // 1 and 3 have mean 1.5 and a sum of 3, giving sqrt(0.75 × 3) = 1.5.
    return std::sqrt((count - 1.0) / count * sum);
  };
  // The spread can only raise the errors, never lower them.
  fit->slopeError = std::max(fit->slopeError, spread(slopes));
  fit->interceptError = std::max(fit->interceptError, spread(intercepts));
}

}  // namespace

UnpulledCentre CentreWithoutCoderPull(const std::vector<BlockSample>& samples, FieldTiming timing) {
  UnpulledCentre out;
  const WeightedMisalignments m = MisalignmentsOf(samples, timing);
  std::vector<size_t> kept;
  // `kept` receives the indices of the samples near the centre; only those enter the fits.
  const RobustCentre centre = Centre(m.xs, m.ys, &m.weightsX, &m.weightsY, &kept);
  // With too few samples, both axes are returned invalid, with zero values.
  if (kept.size() < static_cast<size_t>(kFewestPullSamples)) return out;
  // Per axis: the misalignment, the raw displacement, the weight, where the
  // fields coincide (a half field line apart vertically) and the centre.
  const auto axisFit = [&](const std::vector<double>& misalignments, bool vertical, double centreValue) {
    const double coincidence = vertical ? -0.5 : 0.0;
    std::vector<double> reach, values;
    std::vector<int32_t> pairsOf;
    for (size_t i : kept) {
      const BlockSample& s = samples[i];
      const double displacement = vertical ? s.ay : s.ax;
      const double weight = vertical ? s.weightY : s.weightX;
      // Where the block's fields would lie without a pull: the centre plus
      // the block's own motion between them.
      const double unpulled = centreValue + (displacement - misalignments[i]);
      // Blocks already at coincidence have no direction to be pulled in, and blocks with no weight
      // have no reach; both are skipped.
      if (unpulled == coincidence || weight <= 0.0) continue;
      const double towards = unpulled > coincidence ? 1.0 : -1.0;
      // A fainter block has lower weight and so a longer reach. For example, weight 4 gives a
      // reach of ±0.5, and weight 0.25 gives ±2.
      reach.push_back(towards / std::sqrt(weight));
      values.push_back(misalignments[i]);
      pairsOf.push_back(s.pair);
    }
    LineFit fit = FitLine(reach, values);
    // Errors are widened by leaving out one sampled pair at a time.
    if (fit.valid) WidenErrorsByFrame(reach, values, pairsOf, &fit);
    return fit;
  };
  const LineFit fitX = axisFit(m.xs, false, centre.x);
  const LineFit fitY = axisFit(m.ys, true, centre.y);
  // A pull lowers the misalignment along `towards`: the slope is negative.
  const auto pulled = [&](const LineFit& fit, double centreValue) {
    return fit.valid && fit.slope < -kPullSignificance * fit.slopeError &&
           std::fabs(fit.intercept - centreValue) <= kMixingLargestGap;
  };
  out.validX = pulled(fitX, centre.x);
  out.validY = pulled(fitY, centre.y);
  // Intercepts and errors are filled in even when an axis is invalid; callers must check validX
  // and validY.
  out.x = fitX.intercept;
  out.y = fitY.intercept;
  out.errorX = fitX.interceptError;
  out.errorY = fitY.interceptError;
  return out;
}
