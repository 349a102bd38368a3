/*
 * Measures how far one float plane is shifted against another, to sub-sample precision. A
 * contrast-normalized integer search on the coarsest pyramid level seeds a gradient-based
 * refinement that resamples the reference with cubic or spline weights. Each level's estimate is
 * doubled before the next finer level. GlobalDisplacement applies this to the whole frame, and
 * MeasureBlockDisplacement refines single blocks from that global start. MeasurePlaneTranslation
 * builds the pyramids, runs both and takes the median over textured blocks. SampleDisplacedBlock
 * and RefineBlockDisplacement reuse thread_local scratch vectors, so their results must be
 * consumed before the same thread calls them again.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "estimate/estimate_internal.h"
#include "estimate/estimate_tuning.h"

using namespace estimate_tuning;

namespace {

// Mean and population standard deviation over every sample of a plane.
struct PlaneStatistics {
  double mean = 0.0;
  double deviation = 0.0;
};

PlaneStatistics Statistics(const FloatPlane& plane) {
  double sum = 0.0;
  double squares = 0.0;
  for (float value : plane.samples) {
    sum += value;
    squares += static_cast<double>(value) * value;
  }
  // The count is floored at 1, so an empty plane yields mean 0 and deviation 0, which the search
  // then rejects as flat.
  const double count = std::max<double>(1.0, static_cast<double>(plane.samples.size()));
  PlaneStatistics statistics;
  statistics.mean = sum / count;
  // Clamped at zero because rounding can make E[v²] − mean² slightly negative.
  statistics.deviation = std::sqrt(std::max(0.0, squares / count - statistics.mean * statistics.mean));
  return statistics;
}

// Integer displacement of `moved` against `reference` minimizing the mean
// absolute difference of the contrast-normalized planes over their overlap,
// which must keep at least half of each side.
bool SearchIntegerDisplacement(const FloatPlane& reference, const FloatPlane& moved, int32_t rangeX, int32_t rangeY,
                               int32_t* bestX, int32_t* bestY) {
  const PlaneStatistics a = Statistics(reference);
  const PlaneStatistics b = Statistics(moved);
  // A flat plane has no contrast to match, and the scale below would divide by zero.
  if (a.deviation <= 1e-6 || b.deviation <= 1e-6) return false;
  // Scale and offset map moved onto the reference's mean and deviation. For example, reference
  // mean 100 and deviation 20 against moved mean 50 and deviation 10 give scale 2 and offset 0, so
  // a moved 60 compares as 120.
  const float scale = static_cast<float>(a.deviation / b.deviation);
  const float offset = static_cast<float>(a.mean - b.mean * scale);
  // Limiting the range to half of moved's size keeps at least half of each side in the overlap.
  rangeX = std::min(rangeX, moved.width / 2);
  rangeY = std::min(rangeY, moved.height / 2);
  double bestCost = std::numeric_limits<double>::max();
  bool found = false;
  for (int32_t dy = -rangeY; dy <= rangeY; ++dy) {
    // Moved row y pairs with reference row y − dy. With both heights 10 and dy = 3, y runs over
    // 3..9, which reads reference rows 0..6.
    const int32_t yBegin = std::max(0, dy);
    const int32_t yEnd = std::min(moved.height, reference.height + dy);
    for (int32_t dx = -rangeX; dx <= rangeX; ++dx) {
      const int32_t xBegin = std::max(0, dx);
      const int32_t xEnd = std::min(moved.width, reference.width + dx);
      // Overlaps narrower than 8 or shorter than 4 samples are too small to trust and are skipped.
      if (xEnd - xBegin < 8 || yEnd - yBegin < 4) continue;
      double cost = 0.0;
      for (int32_t y = yBegin; y < yEnd; ++y) {
        const float* m = &moved.samples[static_cast<size_t>(y) * moved.width];
        const float* r = &reference.samples[static_cast<size_t>(y - dy) * reference.width];
        float rowCost = 0.0f;
        for (int32_t x = xBegin; x < xEnd; ++x) rowCost += std::fabs(m[x] * scale + offset - r[x - dx]);
        cost += rowCost;
      }
      // Dividing by the overlap area keeps smaller overlaps from winning merely by summing fewer
      // terms.
      cost /= static_cast<double>(xEnd - xBegin) * (yEnd - yBegin);
      // A slight preference for small displacements breaks ties on repeats.
      cost *= 1.0 + 1e-3 * std::sqrt(static_cast<double>(dx * dx + dy * dy));
      // A distance of 5, for example from dx 3 and dy 4, raises the cost by 0.5%. Strict less-than
      // keeps the first equal cost in scan order.
      if (cost < bestCost) {
        bestCost = cost;
        *bestX = dx;
        *bestY = dy;
        found = true;
      }
    }
  }
  // False only when every candidate was skipped; *bestX and *bestY are then left untouched.
  return found;
}
// Mean and standard deviation of the width x height samples inside the
// one-sample frame of a block stored with `outerWidth` samples per row.
void InnerMoments(const float* block, int32_t outerWidth, int32_t width, int32_t height, double* mean,
                  double* deviation) {
  double sum = 0.0, squares = 0.0;
  // Indices start at 1 to skip the one-sample frame.
  for (int32_t row = 1; row <= height; ++row) {
    for (int32_t column = 1; column <= width; ++column) {
      const double value = block[static_cast<size_t>(row) * outerWidth + column];
      sum += value;
      squares += value * value;
    }
  }
  const double count = static_cast<double>(width) * height;
  *mean = sum / count;
  *deviation = std::sqrt(std::max(0.0, squares / count - *mean * *mean));
}

}  // namespace

// Catmull-Rom weights for the taps at −1, 0, 1 and 2 around the base sample. They sum to 1, and a
// fraction of 0 gives 0, 1, 0, 0, so a whole shift copies samples exactly.
void CubicWeights(double fraction, float weights[4]) {
  const double t = fraction;
  const double t2 = t * t;
  const double t3 = t2 * t;
  weights[0] = static_cast<float>(-0.5 * t3 + t2 - 0.5 * t);
  weights[1] = static_cast<float>(1.5 * t3 - 2.5 * t2 + 1.0);
  weights[2] = static_cast<float>(-1.5 * t3 + 2.0 * t2 + 0.5 * t);
  weights[3] = static_cast<float>(0.5 * t3 - 0.5 * t2);
}

// Cubic B-spline weights, which sum to 1. Because t = 0 gives 1/6, 4/6, 1/6, 0, they are applied
// to source.spline rather than to the raw samples.
void SplineWeights(double t, float weights[4]) {
  const double u = 1.0 - t;
  weights[0] = static_cast<float>(u * u * u / 6.0);
  weights[1] = static_cast<float>((3.0 * t * t * t - 6.0 * t * t + 4.0) / 6.0);
  weights[2] = static_cast<float>((-3.0 * t * t * t + 3.0 * t * t + 3.0 * t + 1.0) / 6.0);
  weights[3] = static_cast<float>(t * t * t / 6.0);
}

bool SampleDisplacedBlock(const FloatPlane& source, int32_t left, int32_t top, int32_t width, int32_t height, double dx,
                          double dy, float* out) {
  // Source position of output (x, y): left + x − dx = (left + baseX + x) + fx.
  if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > 1e6 || std::fabs(dy) > 1e6) return false;
  // Splits the shift into a whole part and a fraction in [0, 1). For dx = 1.3, floorX = −2, the
  // fraction is 0.7 and firstX = left − 3, so output x lands at left + x − 1.3.
  const double floorX = std::floor(-dx);
  const double floorY = std::floor(-dy);
  const int32_t firstX = left + static_cast<int32_t>(floorX) - 1;
  const int32_t firstY = top + static_cast<int32_t>(floorY) - 1;
  // The four-tap passes need width + 3 columns and height + 3 rows from the first tap; otherwise
  // false, and out is not written.
  if (firstX < 0 || firstY < 0 || firstX + width + 3 > source.width || firstY + height + 3 > source.height) {
    return false;
  }
  float wx[4], wy[4];
  // A non-empty spline vector switches both the weight function and the taps it is applied to.
  const bool spline = !source.spline.empty();
  (spline ? SplineWeights : CubicWeights)(-dx - floorX, wx);
  (spline ? SplineWeights : CubicWeights)(-dy - floorY, wy);
  const std::vector<float>& taps = spline ? source.spline : source.samples;
  // Horizontal pass over height + 3 rows, then vertical.
  thread_local std::vector<float> rows;
  // Thread-local scratch that is resized on every call and stays separate from the caller's
  // buffers.
  rows.resize(static_cast<size_t>(width) * (height + 3));
  for (int32_t y = 0; y < height + 3; ++y) {
    const float* in = &taps[static_cast<size_t>(firstY + y) * source.width + firstX];
    float* row = &rows[static_cast<size_t>(y) * width];
    for (int32_t x = 0; x < width; ++x)
      row[x] = wx[0] * in[x] + wx[1] * in[x + 1] + wx[2] * in[x + 2] + wx[3] * in[x + 3];
  }
  // Each output row combines four consecutive rows of the horizontal pass.
  for (int32_t y = 0; y < height; ++y) {
    const float* r0 = &rows[static_cast<size_t>(y) * width];
    const float* r1 = r0 + width;
    const float* r2 = r1 + width;
    const float* r3 = r2 + width;
    float* o = out + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) o[x] = wy[0] * r0[x] + wy[1] * r1[x] + wy[2] * r2[x] + wy[3] * r3[x];
  }
  return true;
}

bool RefineBlockDisplacement(const FloatPlane& reference, const FloatPlane& moved, int32_t left, int32_t top,
                             int32_t width, int32_t height, double* dx, double* dy, double minimumCorrelation,
                             double* correlation, const float* pixelWeights) {
  // The block and its one-pixel frame must lie inside moved, and the block must be at least 4 by
  // 3.
  if (width < 4 || height < 3 || left < 1 || top < 1 || left + width + 1 > moved.width ||
      top + height + 1 > moved.height) {
    return false;
  }
  // Both planes over the block and a one-pixel frame for the gradients.
  const int32_t outerWidth = width + 2;
  const int32_t outerHeight = height + 2;
  const size_t outerCount = static_cast<size_t>(outerWidth) * outerHeight;
  thread_local std::vector<float> target;
  target.resize(outerCount);
  for (int32_t y = 0; y < outerHeight; ++y) {
    const float* source = &moved.samples[static_cast<size_t>(top - 1 + y) * moved.width + left - 1];
    std::copy(source, source + outerWidth, target.begin() + static_cast<ptrdiff_t>(y) * outerWidth);
  }
  const double count = static_cast<double>(width) * height;
  double targetMean = 0.0, targetDeviation = 0.0;
  InnerMoments(target.data(), outerWidth, width, height, &targetMean, &targetDeviation);
  // A flat target gives no gradients and an undefined correlation.
  if (targetDeviation < 1e-5) return false;

  thread_local std::vector<float> warped;
  warped.resize(outerCount);
  // The estimate is worked in locals; *dx and *dy change only on success.
  double x = *dx, y = *dy;
  for (int32_t iteration = 0; iteration < kRefineIterations; ++iteration) {
    // The frame is sampled too, so central differences at the block's edge have neighbours in both
    // images.
    if (!SampleDisplacedBlock(reference, left - 1, top - 1, outerWidth, outerHeight, x, y, warped.data())) {
      return false;
    }
    double mean = 0.0, deviation = 0.0;
    InnerMoments(warped.data(), outerWidth, width, height, &mean, &deviation);
    if (deviation < 1e-6) return false;
    // The reference brought to the target's brightness and contrast.
    const float gain = static_cast<float>(targetDeviation / deviation);
    const float offset = static_cast<float>(targetMean - mean * gain);
    // The gain is applied to the frame as well, keeping gradients consistent with the target.
    for (float& value : warped) value = value * gain + offset;

    double xx = 0.0, xy = 0.0, yy = 0.0, ex = 0.0, ey = 0.0;
    for (int32_t row = 1; row <= height; ++row) {
      const float* w = &warped[static_cast<size_t>(row) * outerWidth];
      const float* t = &target[static_cast<size_t>(row) * outerWidth];
      for (int32_t column = 1; column <= width; ++column) {
        // Central differences of both images averaged together: each difference carries a half and
        // the average another half, hence 0.25.
        const double gx = 0.25 * (w[column + 1] - w[column - 1] + t[column + 1] - t[column - 1]);
        const double gy =
            0.25 * (w[column + outerWidth] - w[column - outerWidth] + t[column + outerWidth] - t[column - outerWidth]);
        const double e = static_cast<double>(t[column]) - w[column];
        // When given, pixelWeights holds width × height entries, row-major over the inner block.
        const double p = pixelWeights == nullptr ? 1.0 : pixelWeights[static_cast<size_t>(row - 1) * width + column - 1];
        xx += p * gx * gx;
        xy += p * gx * gy;
        yy += p * gy * gy;
        ex += p * gx * e;
        ey += p * gy * e;
      }
    }
    // The 2×2 normal matrix must be well conditioned. Texture in one direction only, for example
    // xx = 1 with xy = yy = 0, gives determinant 0 and fails.
    const double determinant = xx * yy - xy * xy;
    const double trace = xx + yy;
    if (trace <= 0.0 || determinant <= 1e-4 * trace * trace) return false;
    // t ≈ w − g·step, so g·step ≈ −e in the least-squares sense.
    double stepX = -(yy * ex - xy * ey) / determinant;
    double stepY = -(xx * ey - xy * ex) / determinant;
    const double length = std::hypot(stepX, stepY);
    // Long steps are scaled to one sample of this level, keeping their direction.
    if (length > 1.0) {
      stepX /= length;
      stepY /= length;
    }
    x += stepX;
    y += stepY;
    // Convergence is tested on the step's length before scaling.
    if (length < kRefineConvergedStep) break;
  }
  // The final resampling covers the inner block only, with no frame, so warped is read with stride
  // width while target keeps its frame offset.
  if (!SampleDisplacedBlock(reference, left, top, width, height, x, y, warped.data())) return false;
  double sumW = 0.0, sumT = 0.0, sumWW = 0.0, sumTT = 0.0, sumWT = 0.0;
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t column = 0; column < width; ++column) {
      const double w = warped[static_cast<size_t>(row) * width + column];
      const double t = target[static_cast<size_t>(row + 1) * outerWidth + column + 1];
      sumW += w;
      sumT += t;
      sumWW += w * w;
      sumTT += t * t;
      sumWT += w * t;
    }
  }
  // Pearson correlation between the resampled reference and the target, with 0 when either side
  // has no variance.
  const double covariance = sumWT / count - (sumW / count) * (sumT / count);
  const double varianceW = sumWW / count - (sumW / count) * (sumW / count);
  const double varianceT = sumTT / count - (sumT / count) * (sumT / count);
  *correlation = varianceW > 0 && varianceT > 0 ? covariance / std::sqrt(varianceW * varianceT) : 0.0;
  // *correlation is reported even when it falls below the minimum and the call fails.
  if (*correlation < minimumCorrelation) return false;
  *dx = x;
  *dy = y;
  return true;
}

Displacement GlobalDisplacement(const Pyramid& reference, const Pyramid& moved, double maxDisplacement) {
  Displacement result;
  // Range at the coarsest level: with coarsest 3 and maxDisplacement 20, the scale is 1/8 and the
  // range is ceil(2.5) + 1 = 4.
  const int32_t coarsest = static_cast<int32_t>(reference.levels.size()) - 1;
  const double coarseScale = std::ldexp(1.0, -coarsest);
  const int32_t range = static_cast<int32_t>(std::ceil(maxDisplacement * coarseScale)) + 1;
  int32_t ix = 0, iy = 0;
  if (!SearchIntegerDisplacement(reference.levels[coarsest], moved.levels[coarsest], range, range, &ix, &iy)) {
    return result;
  }
  // The refinement stops at level 1 where one exists, and the result is doubled afterwards to full
  // resolution.
  const int32_t finest = coarsest >= 1 ? 1 : 0;
  // Refined from the integer start down to `finest`; the correlation of the
  // last level that matched.
  const auto refine = [&](double dx, double dy, double* lastCorrelation) {
    *lastCorrelation = 0.0;
    for (int32_t level = coarsest; level >= finest; --level) {
      const FloatPlane& ref = reference.levels[level];
      const FloatPlane& mov = moved.levels[level];
      // The block is inset by the current displacement plus 4 on each side.
      const int32_t marginX = static_cast<int32_t>(std::ceil(std::fabs(dx))) + 4;
      const int32_t marginY = static_cast<int32_t>(std::ceil(std::fabs(dy))) + 4;
      double rx = dx, ry = dy, correlation = 0.0;
      // A level's result is kept only if refinement succeeds and moves less than 2 samples of that
      // level; otherwise the previous estimate carries on, still doubled.
      if (mov.width - 2 * marginX >= 8 && mov.height - 2 * marginY >= 4 &&
          RefineBlockDisplacement(ref, mov, marginX, marginY, mov.width - 2 * marginX, mov.height - 2 * marginY, &rx,
                                  &ry, kCoarseCorrelation, &correlation) &&
          std::fabs(rx - dx) < 2.0 && std::fabs(ry - dy) < 2.0) {
        dx = rx;
        dy = ry;
        *lastCorrelation = correlation;
      }
      // Converted to the units of the next finer level.
      if (level > finest) {
        dx *= 2.0;
        dy *= 2.0;
      }
    }
    const double scale = finest == 1 ? 2.0 : 1.0;
    return Displacement{true, dx * scale, dy * scale};
  };
  double found = 0.0, still = 0.0;
  result = refine(ix, iy, &found);
  // Repeating detail can make a far displacement win the coarse search:
  // where starting from none matches better on the finer levels, that holds.
  if (ix != 0 || iy != 0) {
    // On equal correlations the coarse-search start is kept.
    const Displacement fromNone = refine(0.0, 0.0, &still);
    if (still > found) result = fromNone;
  }
  return result;
}

BlockDisplacement MeasureBlockDisplacement(const Pyramid& reference, const Pyramid& moved, const Block& block,
                                           int32_t finestLevel, const Displacement& start) {
  BlockDisplacement result;
  const int32_t coarsest = static_cast<int32_t>(reference.levels.size()) - 1;
  finestLevel = std::clamp(finestLevel, 0, coarsest);
  // Starts one level above finestLevel when one exists. The full-resolution start is scaled down,
  // so start.dx 10 at firstLevel 2 gives 2.5.
  const int32_t firstLevel = std::min(finestLevel + 1, coarsest);
  double dx = std::ldexp(start.dx, -firstLevel);
  double dy = std::ldexp(start.dy, -firstLevel);
  double correlation = 0.0;
  for (int32_t level = firstLevel; level >= finestLevel; --level) {
    const int32_t shift = level - finestLevel;
    // Block coordinates are given at finestLevel resolution and halved for each level above it.
    const int32_t left = block.left >> shift;
    const int32_t top = block.top >> shift;
    const int32_t width = block.width >> shift;
    const int32_t height = block.height >> shift;
    const double minimum = level == finestLevel ? kFinalCorrelation : kCoarseCorrelation;
    // A failure at any level returns a result in which neither estimate is valid.
    if (!RefineBlockDisplacement(reference.levels[level], moved.levels[level], left, top, width, height, &dx, &dy,
                                 minimum, &correlation)) {
      return result;
    }
    if (level > finestLevel) {
      // The coarse estimate is recorded in full-resolution units.
      result.coarse = Displacement{true, std::ldexp(dx, level), std::ldexp(dy, level)};
      dx *= 2.0;
      dy *= 2.0;
    }
  }
  result.fine = Displacement{true, std::ldexp(dx, finestLevel), std::ldexp(dy, finestLevel)};
  // With a single level, coarse is never set, so it copies fine.
  if (!result.coarse.valid) result.coarse = result.fine;
  return result;
}

bool MeasurePlaneTranslation(const FloatPlane& reference, const FloatPlane& moved, double maxDisplacement, double* dx,
                             double* dy) {
  const int32_t levels = CoarsestLevel(reference.width, reference.height) + 1;
  const Pyramid a = BuildPyramid(reference, levels);
  const Pyramid b = BuildPyramid(moved, levels);
  const Displacement global = GlobalDisplacement(a, b, maxDisplacement);
  if (!global.valid) return false;
  // The margin covers the global displacement plus 6 samples, so displaced blocks stay inside the
  // planes.
  const int32_t margin = static_cast<int32_t>(std::ceil(std::max(std::fabs(global.dx), std::fabs(global.dy)))) + 6;
  std::vector<double> xs, ys;
  for (const Block& block :
       SpreadBlocks(TexturedBlocks(reference, 32, 16, margin, margin, kMinimumTexture), kBlocksPerFrame)) {
    const Displacement local = MeasureBlockDisplacement(a, b, block, 0, global).fine;
    if (!local.valid) continue;
    xs.push_back(local.dx);
    ys.push_back(local.dy);
  }
  // The median of each axis is taken separately; with no valid block the call fails and leaves *dx
  // and *dy untouched.
  if (xs.empty()) return false;
  *dx = Median(xs);
  *dy = Median(ys);
  return true;
}
