#include <algorithm>
#include <cmath>

#include "estimate/estimate_internal.h"
#include "estimate/estimate_tuning.h"

using namespace estimate_tuning;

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

namespace {

bool IsBarLine(const FloatPlane& plane, bool row, int32_t index) {
  const int32_t count = row ? plane.width : plane.height;
  double sum = 0.0, squares = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    const double value = row ? plane.At(i, index) : plane.At(index, i);
    sum += value;
    squares += value * value;
  }
  const double mean = sum / count;
  const double variance = std::max(0.0, squares / count - mean * mean);
  return mean <= kBarLevel && variance <= kBarDeviation * kBarDeviation;
}

}  // namespace

PictureArea ActivePictureArea(const FloatPlane& field) {
  int32_t top = 0, bottom = field.height, left = 0, right = field.width;
  while (top < bottom && IsBarLine(field, true, top)) ++top;
  while (bottom > top && IsBarLine(field, true, bottom - 1)) --bottom;
  while (left < right && IsBarLine(field, false, left)) ++left;
  while (right > left && IsBarLine(field, false, right - 1)) --right;
  if (top > 0) top += kBarEdgeRows;
  if (bottom < field.height) bottom -= kBarEdgeRows;
  if (left > 0) left += kBarEdgeColumns;
  if (right < field.width) right -= kBarEdgeColumns;
  if ((bottom - top) * 2 < field.height || (right - left) * 2 < field.width) {
    return PictureArea{0, 0, field.width, field.height};
  }
  return PictureArea{left, top, right - left, bottom - top};
}

FloatPlane CropPlane(FloatPlane plane, const PictureArea& area) {
  if (area.left == 0 && area.top == 0 && area.width >= plane.width && area.height >= plane.height) return plane;
  FloatPlane out;
  out.width = std::clamp(area.width, 0, plane.width - area.left);
  out.height = std::clamp(area.height, 0, plane.height - area.top);
  out.samples.resize(static_cast<size_t>(out.width) * out.height);
  for (int32_t y = 0; y < out.height; ++y) {
    const float* in = &plane.samples[static_cast<size_t>(area.top + y) * plane.width + area.left];
    std::copy(in, in + out.width, out.samples.begin() + static_cast<ptrdiff_t>(y) * out.width);
  }
  return out;
}

namespace {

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

// The coefficients c of the cubic B-spline through the samples s, so that
// c * (1 4 1) / 6 = s on each axis, with mirrored ends. The inverse filter's
// taps are sqrt(3) z^|k| (z = sqrt(3) - 2): along rows they are applied
// directly, cut where they fall below 1e-4; down columns as the two
// recursive passes, whole rows at a time.
void AddSpline(FloatPlane* plane) {
  const int32_t width = plane->width;
  const int32_t height = plane->height;
  // Planes this small are never searched; they keep Catmull-Rom.
  if (width < 8 || height < 8) return;
  plane->spline.resize(plane->samples.size());
  constexpr int32_t kTaps = 7;
  const double pole = std::sqrt(3.0) - 2.0;
  float taps[kTaps + 1];
  for (int32_t k = 0; k <= kTaps; ++k) taps[k] = static_cast<float>(std::sqrt(3.0) * std::pow(pole, k));
  std::vector<float> padded(static_cast<size_t>(width + 2 * kTaps));
  for (int32_t y = 0; y < height; ++y) {
    const float* in = &plane->samples[static_cast<size_t>(y) * width];
    for (int32_t x = -kTaps; x < width + kTaps; ++x) {
      const int32_t mirrored = x < 0 ? -x : (x >= width ? 2 * (width - 1) - x : x);
      padded[static_cast<size_t>(x + kTaps)] = in[mirrored];
    }
    const float* p = padded.data() + kTaps;
    float* out = &plane->spline[static_cast<size_t>(y) * width];
    for (int32_t x = 0; x < width; ++x) {
      float sum = taps[0] * p[x];
      for (int32_t k = 1; k <= kTaps; ++k) sum += taps[k] * (p[x - k] + p[x + k]);
      out[x] = sum;
    }
  }
  const auto row = [&](int32_t y) { return &plane->spline[static_cast<size_t>(y) * width]; };
  const float z = static_cast<float>(pole);
  // Causal pass; its first row sums the mirrored start.
  std::vector<float> first(static_cast<size_t>(width), 0.0f);
  float power = 1.0f;
  for (int32_t y = 0; y < std::min(height, 24); ++y, power *= z) {
    const float* r = row(y);
    for (int32_t x = 0; x < width; ++x) first[static_cast<size_t>(x)] += power * 6.0f * r[x];
  }
  std::copy(first.begin(), first.end(), row(0));
  for (int32_t y = 1; y < height; ++y) {
    float* r = row(y);
    const float* above = row(y - 1);
    for (int32_t x = 0; x < width; ++x) r[x] = 6.0f * r[x] + z * above[x];
  }
  // Anti-causal pass.
  {
    float* last = row(height - 1);
    const float* before = row(height - 2);
    const float scale = static_cast<float>(pole / (pole * pole - 1.0));
    for (int32_t x = 0; x < width; ++x) last[x] = scale * (last[x] + z * before[x]);
  }
  for (int32_t y = height - 2; y >= 0; --y) {
    float* r = row(y);
    const float* below = row(y + 1);
    for (int32_t x = 0; x < width; ++x) r[x] = z * (below[x] - r[x]);
  }
}

}  // namespace

Pyramid BuildPyramid(FloatPlane base, int32_t levels, bool displaced) {
  Pyramid pyramid;
  pyramid.levels.push_back(std::move(base));
  for (int32_t level = 1; level < levels; ++level) pyramid.levels.push_back(HalveSize(pyramid.levels.back()));
  if (displaced) {
    for (FloatPlane& level : pyramid.levels) AddSpline(&level);
  }
  return pyramid;
}

int32_t CoarsestLevel(int32_t width, int32_t height) {
  int32_t level = 0;
  while (level < 4 && (width >> (level + 1)) >= 48 && (height >> (level + 1)) >= 20) ++level;
  return level;
}

double NoiseDeviation(const FloatPlane& plane) {
  // The 3 × 3 difference of two Laplacians cancels planes and ramps and
  // mostly passes white noise: the mean of its magnitude, where the picture
  // itself is quiet, measures the noise. Taking the lower half of the local
  // magnitudes keeps edges and texture out.
  if (plane.width < 8 || plane.height < 8) return 0.0;
  std::vector<double> rowMeans;
  for (int32_t y = 1; y + 1 < plane.height; y += 2) {
    const float* above = &plane.samples[static_cast<size_t>(y - 1) * plane.width];
    const float* here = above + plane.width;
    const float* below = here + plane.width;
    double sum = 0.0;
    int32_t count = 0;
    for (int32_t x = 1; x + 1 < plane.width; ++x) {
      const double value = (above[x - 1] + above[x + 1] + below[x - 1] + below[x + 1]) -
                           2.0 * (above[x] + below[x] + here[x - 1] + here[x + 1]) + 4.0 * here[x];
      sum += std::fabs(value);
      ++count;
    }
    rowMeans.push_back(sum / std::max(1, count));
  }
  std::sort(rowMeans.begin(), rowMeans.end());
  const double quiet = rowMeans[rowMeans.size() / 4];
  // For white noise of deviation s the operator's output has deviation 6 s,
  // and its mean magnitude is sqrt(2 / pi) of that.
  return quiet / (6.0 * std::sqrt(2.0 / 3.14159265358979323846));
}

void SmoothFieldVertically(FloatPlane* field) {
  if (field->height < 5) return;
  const int32_t width = field->width;
  std::vector<float> out(field->samples.size());
  for (int32_t y = 0; y < field->height; ++y) {
    const auto row = [&](int32_t r) {
      return &field->samples[static_cast<size_t>(std::clamp(r, 0, field->height - 1)) * width];
    };
    const float* a = row(y - 2);
    const float* b = row(y - 1);
    const float* c = row(y);
    const float* d = row(y + 1);
    const float* e = row(y + 2);
    float* o = &out[static_cast<size_t>(y) * width];
    for (int32_t x = 0; x < width; ++x) o[x] = (a[x] + e[x] + 4.0f * (b[x] + d[x]) + 6.0f * c[x]) * (1.0f / 16.0f);
  }
  field->samples = std::move(out);
}

void SmoothFieldHorizontally(FloatPlane* field) {
  const int32_t width = field->width;
  if (width < 3) return;
  std::vector<float> row(static_cast<size_t>(width));
  for (int32_t y = 0; y < field->height; ++y) {
    float* samples = &field->samples[static_cast<size_t>(y) * width];
    std::copy(samples, samples + width, row.begin());
    samples[0] = (3.0f * row[0] + row[1]) * 0.25f;
    for (int32_t x = 1; x + 1 < width; ++x) samples[x] = (row[x - 1] + 2.0f * row[x] + row[x + 1]) * 0.25f;
    samples[width - 1] = (row[width - 2] + 3.0f * row[width - 1]) * 0.25f;
  }
}

namespace {

enum class StepPlace { kOnGrid, kOffGrid, kLeftOut };

// The mean step on a line's grid positions over the mean step off it, each
// step capped at kBlockinessStepCap times the mean off the grid: a hard edge
// of a picture drawn on the grid (a box, a caption's band) is one large
// step, a coder's grid many modest ones. 0 where the line is flat off the
// grid.
template <typename PlaceOf>
double GridStepRatio(const std::vector<double>& steps, PlaceOf placeOf) {
  double off = 0.0;
  int32_t offCount = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (placeOf(i) == StepPlace::kOffGrid) {
      off += steps[i];
      ++offCount;
    }
  }
  if (off <= 0.0) return 0.0;
  const double cap = kBlockinessStepCap * off / offCount;
  double on = 0.0, offCapped = 0.0;
  int32_t onCount = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const double step = std::min(steps[i], cap);
    if (placeOf(i) == StepPlace::kOnGrid) {
      on += step;
      ++onCount;
    } else if (placeOf(i) == StepPlace::kOffGrid) {
      offCapped += step;
    }
  }
  return onCount == 0 ? 0.0 : (on / onCount) / (offCapped / offCount);
}

}  // namespace

double Blockiness(const FloatPlane& field, const PictureArea& area) {
  // Steps across the borders of 8 × 8 transform blocks against steps
  // elsewhere: columns 8k, and rows 8k of a field (field transforms) or 4k
  // (frame transforms of 8 frame rows). A coder leaves its grid in every row
  // and column, an overlay's edge in a few: each ratio is taken per row (per
  // column) and the median kept. The grid counts from the field's origin;
  // the area is taken from its first row and column on the grid.
  const int32_t left = (std::max(area.left, 0) + 7) / 8 * 8;
  const int32_t top = (std::max(area.top, 0) + 7) / 8 * 8;
  const int32_t width = std::min(field.width, area.left + area.width) - left;
  const int32_t height = std::min(field.height, area.top + area.height) - top;
  if (width < 32 || height < 32) return 0.0;
  const auto at = [&](int32_t x, int32_t y) {
    return field.samples[static_cast<size_t>(top + y) * field.width + static_cast<size_t>(left + x)];
  };
  std::vector<double> steps;
  std::vector<double> columnRatios;
  for (int32_t y = 0; y < height; ++y) {
    steps.clear();
    for (int32_t x = 1; x < width; ++x) steps.push_back(std::fabs(at(x, y) - at(x - 1, y)));
    // steps[i] lies between columns i and i + 1.
    const double ratio =
        GridStepRatio(steps, [](size_t i) { return (i + 1) % 8 == 0 ? StepPlace::kOnGrid : StepPlace::kOffGrid; });
    if (ratio > 0.0) columnRatios.push_back(ratio);
  }
  std::vector<double> fieldRowRatios, frameRowRatios;
  for (int32_t x = 0; x < width; x += 2) {
    steps.clear();
    for (int32_t y = 1; y < height; ++y) steps.push_back(std::fabs(at(x, y) - at(x, y - 1)));
    // Rows 4k between field transforms' borders are neither on their grid
    // nor off it.
    const double fieldRatio = GridStepRatio(steps, [](size_t i) {
      return (i + 1) % 8 == 0 ? StepPlace::kOnGrid : (i + 1) % 4 == 0 ? StepPlace::kLeftOut : StepPlace::kOffGrid;
    });
    if (fieldRatio <= 0.0) continue;
    fieldRowRatios.push_back(fieldRatio);
    frameRowRatios.push_back(
        GridStepRatio(steps, [](size_t i) { return (i + 1) % 4 == 0 ? StepPlace::kOnGrid : StepPlace::kOffGrid; }));
  }
  if (columnRatios.empty() || fieldRowRatios.empty()) return 0.0;
  return std::max({Median(columnRatios), Median(fieldRowRatios), Median(frameRowRatios)}) - 1.0;
}
