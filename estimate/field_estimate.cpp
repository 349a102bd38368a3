#include "estimate/estimate_internal.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <limits>
#include <thread>

namespace {

// Blocks whose final match correlates less than this are dropped.
constexpr double kFinalCorrelation = 0.6;
constexpr double kCoarseCorrelation = 0.3;
// Largest number of blocks measured per sampled frame.
constexpr size_t kBlocksPerFrame = 40;
// Mean smallest eigenvalue of the gradient's structure tensor per pixel (on
// planes scaled 0..1) below which a block is too flat to measure.
constexpr double kMinimumTexture = 2e-6;
// Motion below this (pixels or field lines per frame) counts as standing still.
constexpr double kStillMotion = 0.06;
constexpr double kMovingMotion = 0.25;
// Two samples agree when their misalignments are this close.
constexpr double kAgreement = 0.1;

struct Pyramid {
  std::vector<FloatPlane> levels;
};

FloatPlane HalveSize(const FloatPlane& plane) {
  FloatPlane half;
  half.width = plane.width / 2;
  half.height = plane.height / 2;
  half.samples.resize(static_cast<size_t>(half.width) * half.height);
  for (int32_t y = 0; y < half.height; ++y) {
    const float* upper = &plane.samples[static_cast<size_t>(2 * y) * plane.width];
    const float* lower = upper + plane.width;
    float* out = &half.samples[static_cast<size_t>(y) * half.width];
    for (int32_t x = 0; x < half.width; ++x) {
      out[x] = 0.25f * (upper[2 * x] + upper[2 * x + 1] + lower[2 * x] + lower[2 * x + 1]);
    }
  }
  return half;
}

Pyramid BuildPyramid(FloatPlane base, int32_t levels) {
  Pyramid pyramid;
  pyramid.levels.push_back(std::move(base));
  for (int32_t level = 1; level < levels; ++level) pyramid.levels.push_back(HalveSize(pyramid.levels.back()));
  return pyramid;
}

// The deepest level at which the field keeps enough pixels for a search.
int32_t CoarsestLevel(int32_t width, int32_t height) {
  int32_t level = 0;
  while (level < 4 && (width >> (level + 1)) >= 48 && (height >> (level + 1)) >= 20) ++level;
  return level;
}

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
  const double count = std::max<double>(1.0, static_cast<double>(plane.samples.size()));
  PlaneStatistics statistics;
  statistics.mean = sum / count;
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
  if (a.deviation <= 1e-6 || b.deviation <= 1e-6) return false;
  const float scale = static_cast<float>(a.deviation / b.deviation);
  const float offset = static_cast<float>(a.mean - b.mean * scale);
  rangeX = std::min(rangeX, moved.width / 2);
  rangeY = std::min(rangeY, moved.height / 2);
  double bestCost = std::numeric_limits<double>::max();
  bool found = false;
  for (int32_t dy = -rangeY; dy <= rangeY; ++dy) {
    const int32_t yBegin = std::max(0, dy);
    const int32_t yEnd = std::min(moved.height, reference.height + dy);
    for (int32_t dx = -rangeX; dx <= rangeX; ++dx) {
      const int32_t xBegin = std::max(0, dx);
      const int32_t xEnd = std::min(moved.width, reference.width + dx);
      if (xEnd - xBegin < 8 || yEnd - yBegin < 4) continue;
      double cost = 0.0;
      for (int32_t y = yBegin; y < yEnd; ++y) {
        const float* m = &moved.samples[static_cast<size_t>(y) * moved.width];
        const float* r = &reference.samples[static_cast<size_t>(y - dy) * reference.width];
        float rowCost = 0.0f;
        for (int32_t x = xBegin; x < xEnd; ++x) rowCost += std::fabs(m[x] * scale + offset - r[x - dx]);
        cost += rowCost;
      }
      cost /= static_cast<double>(xEnd - xBegin) * (yEnd - yBegin);
      // A slight preference for small displacements breaks ties on repeats.
      cost *= 1.0 + 1e-3 * std::sqrt(static_cast<double>(dx * dx + dy * dy));
      if (cost < bestCost) {
        bestCost = cost;
        *bestX = dx;
        *bestY = dy;
        found = true;
      }
    }
  }
  return found;
}

struct Block {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  double texture = 0.0;
};

// Blocks of `plane` (level 0) ordered by texture, the flat ones dropped; a
// block must keep `marginX`, `marginY` pixels from every edge.
std::vector<Block> TexturedBlocks(const FloatPlane& plane, int32_t blockWidth, int32_t blockHeight, int32_t marginX,
                                  int32_t marginY) {
  std::vector<Block> blocks;
  const int32_t usableWidth = plane.width - 2 * marginX;
  const int32_t usableHeight = plane.height - 2 * marginY;
  if (usableWidth < blockWidth || usableHeight < blockHeight) return blocks;
  const int32_t columns = usableWidth / blockWidth;
  const int32_t rows = usableHeight / blockHeight;
  const int32_t left0 = marginX + (usableWidth - columns * blockWidth) / 2;
  const int32_t top0 = marginY + (usableHeight - rows * blockHeight) / 2;
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t column = 0; column < columns; ++column) {
      Block block{left0 + column * blockWidth, top0 + row * blockHeight, blockWidth, blockHeight, 0.0};
      double xx = 0.0, xy = 0.0, yy = 0.0;
      for (int32_t y = std::max(block.top, 1); y < std::min(block.top + blockHeight, plane.height - 1); ++y) {
        for (int32_t x = std::max(block.left, 1); x < std::min(block.left + blockWidth, plane.width - 1); ++x) {
          const double gx = 0.5 * (plane.At(x + 1, y) - plane.At(x - 1, y));
          const double gy = 0.5 * (plane.At(x, y + 1) - plane.At(x, y - 1));
          xx += gx * gx;
          xy += gx * gy;
          yy += gy * gy;
        }
      }
      const double trace = xx + yy;
      const double smallest = 0.5 * (trace - std::sqrt((xx - yy) * (xx - yy) + 4.0 * xy * xy));
      block.texture = smallest / (static_cast<double>(blockWidth) * blockHeight);
      if (block.texture >= kMinimumTexture) blocks.push_back(block);
    }
  }
  std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.texture > b.texture; });
  return blocks;
}

// Picks up to `count` blocks, best first, spread over the frame: every other
// pass over the sorted list takes only blocks far enough from those taken.
std::vector<Block> SpreadBlocks(const std::vector<Block>& sorted, size_t count) {
  std::vector<Block> chosen;
  std::vector<bool> taken(sorted.size(), false);
  for (int32_t spacing : {3, 2, 0}) {
    for (size_t i = 0; i < sorted.size() && chosen.size() < count; ++i) {
      if (taken[i]) continue;
      bool near = false;
      for (const Block& other : chosen) {
        if (std::abs(other.left - sorted[i].left) < spacing * sorted[i].width &&
            std::abs(other.top - sorted[i].top) < spacing * sorted[i].height) {
          near = true;
          break;
        }
      }
      if (near) continue;
      taken[i] = true;
      chosen.push_back(sorted[i]);
    }
  }
  return chosen;
}

struct Displacement {
  bool valid = false;
  double dx = 0.0;
  double dy = 0.0;
};

// Whole-plane displacement of `moved` against `reference`: integer search on
// the coarsest level, then refinement of the central area down to level 1
// (level 0 for planes too small to reduce).
Displacement GlobalDisplacement(const Pyramid& reference, const Pyramid& moved, double maxDisplacement) {
  Displacement result;
  const int32_t coarsest = static_cast<int32_t>(reference.levels.size()) - 1;
  const double coarseScale = std::ldexp(1.0, -coarsest);
  const int32_t range = static_cast<int32_t>(std::ceil(maxDisplacement * coarseScale)) + 1;
  int32_t ix = 0, iy = 0;
  if (!SearchIntegerDisplacement(reference.levels[coarsest], moved.levels[coarsest], range, range, &ix, &iy)) {
    return result;
  }
  double dx = ix, dy = iy;
  const int32_t finest = coarsest >= 1 ? 1 : 0;
  for (int32_t level = coarsest; level >= finest; --level) {
    const FloatPlane& ref = reference.levels[level];
    const FloatPlane& mov = moved.levels[level];
    const int32_t marginX = static_cast<int32_t>(std::ceil(std::fabs(dx))) + 4;
    const int32_t marginY = static_cast<int32_t>(std::ceil(std::fabs(dy))) + 4;
    double rx = dx, ry = dy, correlation = 0.0;
    if (mov.width - 2 * marginX >= 8 && mov.height - 2 * marginY >= 4 &&
        RefineBlockDisplacement(ref, mov, marginX, marginY, mov.width - 2 * marginX, mov.height - 2 * marginY, &rx,
                                &ry, kCoarseCorrelation, &correlation) &&
        std::fabs(rx - dx) < 2.0 && std::fabs(ry - dy) < 2.0) {
      dx = rx;
      dy = ry;
    }
    if (level > finest) {
      dx *= 2.0;
      dy *= 2.0;
    }
  }
  result.valid = true;
  result.dx = dx * (finest == 1 ? 2.0 : 1.0);
  result.dy = dy * (finest == 1 ? 2.0 : 1.0);
  return result;
}

// The block's own displacement at level 0, refined from `start` (level 0)
// through level 1.
Displacement BlockDisplacement(const Pyramid& reference, const Pyramid& moved, const Block& block,
                               const Displacement& start) {
  Displacement result;
  const int32_t firstLevel = std::min<int32_t>(1, static_cast<int32_t>(reference.levels.size()) - 1);
  double dx = std::ldexp(start.dx, -firstLevel);
  double dy = std::ldexp(start.dy, -firstLevel);
  double correlation = 0.0;
  for (int32_t level = firstLevel; level >= 0; --level) {
    const int32_t left = block.left >> level;
    const int32_t top = block.top >> level;
    const int32_t width = block.width >> level;
    const int32_t height = block.height >> level;
    const double minimum = level == 0 ? kFinalCorrelation : kCoarseCorrelation;
    if (!RefineBlockDisplacement(reference.levels[level], moved.levels[level], left, top, width, height, &dx, &dy,
                                 minimum, &correlation)) {
      return result;
    }
    if (level > 0) {
      dx *= 2.0;
      dy *= 2.0;
    }
  }
  result.valid = true;
  result.dx = dx;
  result.dy = dy;
  return result;
}

// One block of one sampled frame: a = top(k) → bottom(k), v = top(k) →
// top(k + 1), w = bottom(k) → bottom(k + 1), in pixels and field lines.
struct BlockSample {
  double ax = 0.0, ay = 0.0;
  double vx = 0.0, vy = 0.0;
  double wx = 0.0, wy = 0.0;
  bool hasMotion = false;
  bool hasBottomMotion = false;
};

// The misalignment of a sample under a timing. With the motion over the
// three instants of top(k), bottom(k), top(k + 1) and bottom(k + 1) taken as
// quadratic in time (a steady acceleration), a top-first clip gives
// m = a − 3/4·v + 1/4·w and a bottom-first one m = a − 1/4·v + 3/4·w; both
// reduce to a − tau·v at constant speed, which is what is left where w is
// missing. Progressive frames: m = a.
struct TimingWeights {
  double v = 0.0;
  double w = 0.0;
};

TimingWeights WeightsFor(FieldTiming timing, bool hasBottomMotion) {
  switch (timing) {
    case FieldTiming::kTopFirst:
      return hasBottomMotion ? TimingWeights{0.75, -0.25} : TimingWeights{0.5, 0.0};
    case FieldTiming::kBottomFirst:
      return hasBottomMotion ? TimingWeights{0.25, -0.75} : TimingWeights{-0.5, 0.0};
    case FieldTiming::kTelecine:
    case FieldTiming::kProgressive:
      break;
  }
  return TimingWeights{};
}

void SampleMisalignment(const BlockSample& sample, FieldTiming timing, double* x, double* y) {
  const TimingWeights weights = WeightsFor(timing, sample.hasBottomMotion);
  *x = sample.ax - weights.v * sample.vx - weights.w * sample.wx;
  *y = sample.ay - weights.v * sample.vy - weights.w * sample.wy;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  return 0.5 * (upper + *std::max_element(values.begin(), values.begin() + middle));
}

struct RobustCentre {
  double x = 0.0;
  double y = 0.0;
  double spreadX = 0.0;  // robust standard deviation of one sample
  double spreadY = 0.0;
  int32_t inliers = 0;
};

// Each sample's misalignment under `timing`, horizontal and vertical.
void SampleMisalignments(const std::vector<BlockSample>& samples, FieldTiming timing, std::vector<double>* xs,
                         std::vector<double>* ys) {
  for (const BlockSample& sample : samples) {
    double x = 0.0, y = 0.0;
    SampleMisalignment(sample, timing, &x, &y);
    xs->push_back(x);
    ys->push_back(y);
  }
}

// The median of the samples' misalignments, then the mean of those near it.
RobustCentre Centre(const std::vector<BlockSample>& samples, FieldTiming timing) {
  std::vector<double> xs, ys;
  SampleMisalignments(samples, timing, &xs, &ys);
  RobustCentre centre;
  if (xs.empty()) return centre;
  const double medianX = Median(xs);
  const double medianY = Median(ys);
  std::vector<double> deviationsX, deviationsY;
  for (size_t i = 0; i < xs.size(); ++i) {
    deviationsX.push_back(std::fabs(xs[i] - medianX));
    deviationsY.push_back(std::fabs(ys[i] - medianY));
  }
  const double spreadX = std::max(1.4826 * Median(deviationsX), 0.01);
  const double spreadY = std::max(1.4826 * Median(deviationsY), 0.01);
  const double toleranceX = std::max(3.0 * spreadX, 0.05);
  const double toleranceY = std::max(3.0 * spreadY, 0.05);
  double sumX = 0.0, sumY = 0.0;
  int32_t count = 0;
  for (size_t i = 0; i < xs.size(); ++i) {
    if (std::fabs(xs[i] - medianX) > toleranceX || std::fabs(ys[i] - medianY) > toleranceY) continue;
    sumX += xs[i];
    sumY += ys[i];
    ++count;
  }
  centre.x = count > 0 ? sumX / count : medianX;
  centre.y = count > 0 ? sumY / count : medianY;
  centre.spreadX = spreadX;
  centre.spreadY = spreadY;
  centre.inliers = count;
  return centre;
}

// Samples whose misalignment under `timing` lies within kAgreement of the
// sample median.
int32_t AgreeingSamples(const std::vector<BlockSample>& samples, FieldTiming timing) {
  std::vector<double> xs, ys;
  SampleMisalignments(samples, timing, &xs, &ys);
  const double medianX = Median(xs);
  const double medianY = Median(ys);
  int32_t count = 0;
  for (size_t i = 0; i < xs.size(); ++i) {
    if (std::fabs(xs[i] - medianX) <= kAgreement && std::fabs(ys[i] - medianY) <= kAgreement) ++count;
  }
  return count;
}

double NormalCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// How likely rounding `value` (eighths) lands on the right eighth, given the
// standard error of the estimate (eighths); a small allowance stands for the
// method's own bias.
double RoundingConfidence(double value, double standardError) {
  const double margin = 0.5 - std::fabs(value - std::round(value));
  return NormalCdf((margin - 0.08) / (standardError + 0.04));
}

}  // namespace

const char* FieldTimingName(FieldTiming timing) {
  switch (timing) {
    case FieldTiming::kTopFirst:
      return "interlaced-top-first";
    case FieldTiming::kBottomFirst:
      return "interlaced-bottom-first";
    case FieldTiming::kTelecine:
      return "telecine";
    case FieldTiming::kProgressive:
      break;
  }
  return "progressive";
}

FloatPlane ExtractField(const LumaPlaneView& frame, int32_t parity) {
  FloatPlane field;
  field.width = frame.width;
  field.height = (frame.height - parity + 1) / 2;
  field.samples.resize(static_cast<size_t>(field.width) * field.height);
  const float scale = frame.scale;
  for (int32_t row = 0; row < field.height; ++row) {
    const ptrdiff_t offset = static_cast<ptrdiff_t>(2 * row + parity) * frame.stride;
    float* out = &field.samples[static_cast<size_t>(row) * field.width];
    switch (frame.format) {
      case SampleFormat::kUint8: {
        const uint8_t* in = static_cast<const uint8_t*>(frame.samples) + offset;
        for (int32_t x = 0; x < frame.width; ++x) out[x] = in[x] * scale;
        break;
      }
      case SampleFormat::kUint16: {
        const uint16_t* in = static_cast<const uint16_t*>(frame.samples) + offset;
        for (int32_t x = 0; x < frame.width; ++x) out[x] = in[x] * scale;
        break;
      }
      case SampleFormat::kFloat: {
        const float* in = static_cast<const float*>(frame.samples) + offset;
        for (int32_t x = 0; x < frame.width; ++x) out[x] = in[x] * scale;
        break;
      }
    }
  }
  return field;
}

void CubicWeights(double fraction, float weights[4]) {
  const double t = fraction;
  const double t2 = t * t;
  const double t3 = t2 * t;
  weights[0] = static_cast<float>(-0.5 * t3 + t2 - 0.5 * t);
  weights[1] = static_cast<float>(1.5 * t3 - 2.5 * t2 + 1.0);
  weights[2] = static_cast<float>(-1.5 * t3 + 2.0 * t2 + 0.5 * t);
  weights[3] = static_cast<float>(0.5 * t3 - 0.5 * t2);
}

bool SampleDisplacedBlock(const FloatPlane& source, int32_t left, int32_t top, int32_t width, int32_t height,
                          double dx, double dy, float* out) {
  // Source position of output (x, y): left + x − dx = (left + baseX + x) + fx.
  if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > 1e6 || std::fabs(dy) > 1e6) return false;
  const double floorX = std::floor(-dx);
  const double floorY = std::floor(-dy);
  const int32_t firstX = left + static_cast<int32_t>(floorX) - 1;
  const int32_t firstY = top + static_cast<int32_t>(floorY) - 1;
  if (firstX < 0 || firstY < 0 || firstX + width + 3 > source.width || firstY + height + 3 > source.height) {
    return false;
  }
  float wx[4], wy[4];
  CubicWeights(-dx - floorX, wx);
  CubicWeights(-dy - floorY, wy);
  // Horizontal pass over height + 3 rows, then vertical.
  thread_local std::vector<float> rows;
  rows.resize(static_cast<size_t>(width) * (height + 3));
  for (int32_t y = 0; y < height + 3; ++y) {
    const float* in = &source.samples[static_cast<size_t>(firstY + y) * source.width + firstX];
    float* row = &rows[static_cast<size_t>(y) * width];
    for (int32_t x = 0; x < width; ++x) row[x] = wx[0] * in[x] + wx[1] * in[x + 1] + wx[2] * in[x + 2] + wx[3] * in[x + 3];
  }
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

// Mean and standard deviation of the width x height samples inside the
// one-sample frame of a block stored with `outerWidth` samples per row.
static void InnerMoments(const float* block, int32_t outerWidth, int32_t width, int32_t height, double* mean,
                  double* deviation) {
  double sum = 0.0, squares = 0.0;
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

bool RefineBlockDisplacement(const FloatPlane& reference, const FloatPlane& moved, int32_t left, int32_t top,
                             int32_t width, int32_t height, double* dx, double* dy, double minimumCorrelation,
                             double* correlation) {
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
  if (targetDeviation < 1e-5) return false;

  thread_local std::vector<float> warped;
  warped.resize(outerCount);
  double x = *dx, y = *dy;
  for (int32_t iteration = 0; iteration < 12; ++iteration) {
    if (!SampleDisplacedBlock(reference, left - 1, top - 1, outerWidth, outerHeight, x, y, warped.data())) {
      return false;
    }
    double mean = 0.0, deviation = 0.0;
    InnerMoments(warped.data(), outerWidth, width, height, &mean, &deviation);
    if (deviation < 1e-6) return false;
    // The reference brought to the target's brightness and contrast.
    const float gain = static_cast<float>(targetDeviation / deviation);
    const float offset = static_cast<float>(targetMean - mean * gain);
    for (float& value : warped) value = value * gain + offset;

    double xx = 0.0, xy = 0.0, yy = 0.0, ex = 0.0, ey = 0.0;
    for (int32_t row = 1; row <= height; ++row) {
      const float* w = &warped[static_cast<size_t>(row) * outerWidth];
      const float* t = &target[static_cast<size_t>(row) * outerWidth];
      for (int32_t column = 1; column <= width; ++column) {
        const double gx = 0.25 * (w[column + 1] - w[column - 1] + t[column + 1] - t[column - 1]);
        const double gy =
            0.25 * (w[column + outerWidth] - w[column - outerWidth] + t[column + outerWidth] - t[column - outerWidth]);
        const double e = static_cast<double>(t[column]) - w[column];
        xx += gx * gx;
        xy += gx * gy;
        yy += gy * gy;
        ex += gx * e;
        ey += gy * e;
      }
    }
    const double determinant = xx * yy - xy * xy;
    const double trace = xx + yy;
    if (trace <= 0.0 || determinant <= 1e-4 * trace * trace) return false;
    // t ≈ w − g·step, so g·step ≈ −e in the least-squares sense.
    double stepX = -(yy * ex - xy * ey) / determinant;
    double stepY = -(xx * ey - xy * ex) / determinant;
    const double length = std::hypot(stepX, stepY);
    if (length > 1.0) {
      stepX /= length;
      stepY /= length;
    }
    x += stepX;
    y += stepY;
    if (length < 2e-3) break;
  }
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
  const double covariance = sumWT / count - (sumW / count) * (sumT / count);
  const double varianceW = sumWW / count - (sumW / count) * (sumW / count);
  const double varianceT = sumTT / count - (sumT / count) * (sumT / count);
  *correlation = varianceW > 0 && varianceT > 0 ? covariance / std::sqrt(varianceW * varianceT) : 0.0;
  if (*correlation < minimumCorrelation) return false;
  *dx = x;
  *dy = y;
  return true;
}

bool MeasurePlaneTranslation(const FloatPlane& reference, const FloatPlane& moved, double maxDisplacement,
                             double* dx, double* dy) {
  const int32_t levels = CoarsestLevel(reference.width, reference.height) + 1;
  const Pyramid a = BuildPyramid(reference, levels);
  const Pyramid b = BuildPyramid(moved, levels);
  const Displacement global = GlobalDisplacement(a, b, maxDisplacement);
  if (!global.valid) return false;
  const int32_t margin = static_cast<int32_t>(std::ceil(std::max(std::fabs(global.dx), std::fabs(global.dy)))) + 6;
  std::vector<double> xs, ys;
  for (const Block& block : SpreadBlocks(TexturedBlocks(reference, 32, 16, margin, margin), kBlocksPerFrame)) {
    const Displacement local = BlockDisplacement(a, b, block, global);
    if (!local.valid) continue;
    xs.push_back(local.dx);
    ys.push_back(local.dy);
  }
  if (xs.empty()) return false;
  *dx = Median(xs);
  *dy = Median(ys);
  return true;
}

namespace {

// A field cut to `height` rows, as a pyramid.
Pyramid FieldPyramid(const LumaPlaneView& frame, int32_t parity, int32_t height, int32_t levels) {
  FloatPlane field = ExtractField(frame, parity);
  field.height = std::min(field.height, height);
  field.samples.resize(static_cast<size_t>(field.width) * field.height);
  return BuildPyramid(std::move(field), levels);
}

struct PairMeasurements {
  std::vector<BlockSample> withMotion;
  std::vector<BlockSample> withoutMotion;
};

PairMeasurements MeasurePair(const SampledFramePair& pair, const EstimateSettings& settings) {
  PairMeasurements out;
  if (pair.frame.samples == nullptr || pair.frame.width < 16 || pair.frame.height < 16) return out;
  const int32_t height = pair.frame.height / 2;
  const int32_t levels = CoarsestLevel(pair.frame.width, height) + 1;
  const Pyramid top = FieldPyramid(pair.frame, 0, height, levels);
  const Pyramid bottom = FieldPyramid(pair.frame, 1, height, levels);
  const Displacement cross = GlobalDisplacement(top, bottom, settings.maxShift + 0.5 * settings.maxMotion);
  if (!cross.valid) return out;

  const bool hasNext = pair.next.samples != nullptr && pair.next.width == pair.frame.width &&
                       pair.next.height == pair.frame.height;
  Pyramid nextTop, nextBottom;
  Displacement motion, bottomMotion;
  if (hasNext) {
    nextTop = FieldPyramid(pair.next, 0, height, levels);
    nextBottom = FieldPyramid(pair.next, 1, height, levels);
    motion = GlobalDisplacement(top, nextTop, settings.maxMotion);
    bottomMotion = GlobalDisplacement(bottom, nextBottom, settings.maxMotion);
  }

  const FloatPlane& base = top.levels[0];
  const int32_t blockWidth = base.width >= 1280 ? 64 : 48;
  const int32_t blockHeight = base.height >= 400 ? 32 : 24;
  double reachX = std::fabs(cross.dx), reachY = std::fabs(cross.dy);
  for (const Displacement* d : {&motion, &bottomMotion}) {
    if (!d->valid) continue;
    reachX = std::max(reachX, std::fabs(d->dx));
    reachY = std::max(reachY, std::fabs(d->dy));
  }
  const int32_t marginX = static_cast<int32_t>(std::ceil(reachX)) + 8;
  const int32_t marginY = static_cast<int32_t>(std::ceil(reachY)) + 6;
  const std::vector<Block> blocks =
      SpreadBlocks(TexturedBlocks(base, blockWidth, blockHeight, marginX, marginY), kBlocksPerFrame);
  for (const Block& block : blocks) {
    const Displacement a = BlockDisplacement(top, bottom, block, cross);
    if (!a.valid) continue;
    BlockSample sample;
    sample.ax = a.dx;
    sample.ay = a.dy;
    if (!motion.valid) {
      out.withoutMotion.push_back(sample);
      continue;
    }
    const Displacement v = BlockDisplacement(top, nextTop, block, motion);
    if (!v.valid) continue;
    sample.vx = v.dx;
    sample.vy = v.dy;
    sample.hasMotion = true;
    if (bottomMotion.valid) {
      const Displacement w = BlockDisplacement(bottom, nextBottom, block, bottomMotion);
      if (w.valid) {
        sample.wx = w.dx;
        sample.wy = w.dy;
        sample.hasBottomMotion = true;
      }
    }
    out.withMotion.push_back(sample);
  }
  return out;
}

}  // namespace

FieldMisalignment EstimateFieldMisalignment(const std::vector<SampledFramePair>& pairs,
                                            const EstimateSettings& settings) {
  FieldMisalignment result;
  result.timing = settings.expectedTiming;
  // The pairs are measured independently, on up to four threads.
  std::vector<PairMeasurements> measured(pairs.size());
  std::atomic<size_t> nextPair{0};
  const auto work = [&] {
    for (size_t i = nextPair++; i < pairs.size(); i = nextPair++) measured[i] = MeasurePair(pairs[i], settings);
  };
  const size_t threadCount = std::min<size_t>({4, std::max(1u, std::thread::hardware_concurrency()), pairs.size()});
  std::vector<std::thread> threads;
  for (size_t i = 1; i < threadCount; ++i) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();

  std::vector<BlockSample> samples;
  std::vector<BlockSample> stillFrameSamples;  // from frames without a next one
  for (const PairMeasurements& pair : measured) {
    samples.insert(samples.end(), pair.withMotion.begin(), pair.withMotion.end());
    stillFrameSamples.insert(stillFrameSamples.end(), pair.withoutMotion.begin(), pair.withoutMotion.end());
  }

  // Without any motion measurement (single frames, cuts after every sampled
  // frame) the timing cannot separate motion: assume none.
  bool motionKnown = true;
  if (samples.empty()) {
    samples = stillFrameSamples;
    motionKnown = false;
  }
  if (samples.size() < 6) {
    result.confidence = 0.05 * static_cast<double>(samples.size());
    result.message = samples.empty()
                         ? "no detail to measure: the sampled frames are flat, dark, only straight edges, or do not match"
                         : "too little detail to measure reliably";
    if (samples.empty()) return result;
  }

  // Still blocks over moving ones are overlays added after capture (bars,
  // logos, inserts), aligned in both fields: leave them out when enough of
  // the picture moves.
  std::vector<BlockSample> moving;
  for (const BlockSample& sample : samples) {
    if (std::max({std::fabs(sample.vx), std::fabs(sample.vy), std::fabs(sample.wx), std::fabs(sample.wy)}) >=
        kStillMotion) {
      moving.push_back(sample);
    }
  }
  int32_t clearlyMoving = 0;
  for (const BlockSample& sample : samples) {
    if (std::max(std::fabs(sample.vx), std::fabs(sample.vy)) >= kMovingMotion) ++clearlyMoving;
  }
  const bool dropStill =
      motionKnown && clearlyMoving >= 12 && clearlyMoving * 4 >= static_cast<int32_t>(samples.size());
  const std::vector<BlockSample>& used = dropStill ? moving : samples;

  // The timing: the delay under which the most samples agree on one
  // misalignment. Where the motion never varies every delay agrees equally.
  const FieldTiming timings[] = {FieldTiming::kTopFirst, FieldTiming::kBottomFirst, FieldTiming::kProgressive};
  int32_t agreeing[3] = {};
  for (int32_t i = 0; i < 3; ++i) agreeing[i] = AgreeingSamples(used, timings[i]);
  int32_t best = 0;
  for (int32_t i = 0; i < 3; ++i) {
    if (timings[i] == settings.expectedTiming) best = i;
  }
  const int32_t expected = best;
  for (int32_t i = 0; i < 3; ++i) {
    if (agreeing[i] > agreeing[best]) best = i;
  }
    const int32_t decisiveMargin = std::max<int32_t>(3, static_cast<int32_t>(used.size()) / 10);
  if (best != expected && agreeing[best] - agreeing[expected] < decisiveMargin) best = expected;
  int32_t runnerUp = -1;
  for (int32_t i = 0; i < 3; ++i) {
    if (i != best && (runnerUp < 0 || agreeing[i] > agreeing[runnerUp])) runnerUp = i;
  }
  result.timing = timings[best];
  result.timingMeasured = motionKnown && agreeing[best] - agreeing[runnerUp] >= decisiveMargin;
  const FieldTiming model = motionKnown ? result.timing : FieldTiming::kProgressive;

  const RobustCentre centre = Centre(used, model);
  result.horizontal = centre.x;
  result.vertical = centre.y + 0.5;
  result.horizontalEighths = static_cast<int32_t>(std::lround(8.0 * result.horizontal));
  result.verticalEighths = static_cast<int32_t>(std::lround(8.0 * result.vertical));
  result.measurements = centre.inliers;

  // Confidence: enough agreeing measurements, a clear majority, a standard
  // error small against the distance to the next rounding boundary, and a
  // timing that either was measured or does not change the answer.
  const double n = std::max(1, centre.inliers);
  const double errorX = 8.0 * centre.spreadX / std::sqrt(n);
  const double errorY = 8.0 * centre.spreadY / std::sqrt(n);
  double confidence = RoundingConfidence(8.0 * result.horizontal, errorX) *
                      RoundingConfidence(8.0 * result.vertical, errorY);
  confidence *= std::min(1.0, n / 20.0);
  confidence *= std::min(1.0, (n / static_cast<double>(used.size())) / 0.5);
  if (samples.size() < 6) confidence = std::min(confidence, result.confidence);
  if (!motionKnown) {
    confidence = std::min(confidence, 0.4);
    result.message = "no consecutive frames to separate motion from misalignment; assumed no motion";
  } else if (!result.timingMeasured) {
    // Would another timing give another answer?
    bool differs = false;
    for (int32_t i = 0; i < 3; ++i) {
      if (i == best) continue;
      const RobustCentre other = Centre(used, timings[i]);
      if (std::lround(8.0 * other.x) != result.horizontalEighths ||
          std::lround(8.0 * (other.y + 0.5)) != result.verticalEighths) {
        differs = true;
      }
    }
    if (differs) {
      confidence = std::min(confidence, 0.45);
      result.message = std::string("the motion is the same everywhere (a steady pan), which fits every field timing; "
                                   "assumed ") +
                       FieldTimingName(result.timing);
    }
  }
  if (confidence < 0.5 && result.message.empty()) {
    result.message = "the measurements disagree; the answer may be off";
  }
  result.confidence = std::clamp(confidence, 0.0, 1.0);
  return result;
}
