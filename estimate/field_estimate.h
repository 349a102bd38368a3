// Measures how far the two fields of interlaced frames sit apart, from the
// pictures alone. Works on plain luma planes; knows nothing of the plug-in.
//
// Coordinates: a field's rows are field lines (two frame rows). The bottom
// field's row j lies one frame row, half a field line, below the top field's
// row j by construction; that half line is not a misalignment. The
// misalignment is where the bottom field's picture sits relative to where it
// belongs: right and down positive, pixels horizontally, field lines
// vertically.
//
// Motion separates from misalignment through the field timing. Per sampled
// frame k and per block the estimator measures a = the displacement from the
// top field of k to the bottom field of k, v = top(k) → top(k + 1) and
// w = bottom(k) → bottom(k + 1), the two fields' own motion over one frame.
// With the bottom field captured tau frames after the top one (+1/2 top field
// first, −1/2 bottom field first, 0 for progressive frames), a = m + the
// motion over tau (plus the half line vertically); taking the motion as
// steadily accelerating over the four fields gives m from a, v and w. The
// timing under which m stays the same over blocks and frames is the clip's;
// where the motion never varies the clip cannot tell, and the expected timing
// decides. Blocks that stand still while others move are overlays and are
// left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How the samples of a plane are stored: 8-bit codes, 16-bit codes (native
// byte order, any bit depth) or floats.
enum class SampleFormat { kUint8, kUint16, kFloat };

// A luma plane of frame rows, row r at samples + r × stride samples. `scale`
// brings the samples to about 0 (black) .. 1 (white): the detail thresholds
// are on that scale.
struct LumaPlaneView {
  const void* samples = nullptr;
  SampleFormat format = SampleFormat::kFloat;
  int32_t width = 0;
  int32_t height = 0;
  ptrdiff_t stride = 0;
  float scale = 1.0f;
};

// A sampled frame and the frame after it; `next.samples` is null for a last
// frame (then motion cannot be measured from this sample).
struct SampledFramePair {
  LumaPlaneView frame;
  LumaPlaneView next;
};

enum class FieldTiming { kTopFirst, kBottomFirst, kProgressive };

struct EstimateSettings {
  // The timing to assume where the clip cannot tell (a pan at constant speed
  // looks the same under every timing, each with its own misalignment).
  FieldTiming expectedTiming = FieldTiming::kTopFirst;
  // The largest misalignment looked for, in pixels and field lines.
  double maxShift = 32.0;
  // The largest motion between frames looked for, in pixels and field lines.
  double maxMotion = 24.0;
};

struct FieldMisalignment {
  // The bottom field's picture sits this far right (pixels) and down (field
  // lines) of where it belongs, relative to the top field.
  double horizontal = 0.0;
  double vertical = 0.0;
  // The same in eighths, rounded to nearest.
  int32_t horizontalEighths = 0;
  int32_t verticalEighths = 0;
  // 0..1: how sure the estimate is. Below 0.5 when the answer may be wrong.
  double confidence = 0.0;
  FieldTiming timing = FieldTiming::kTopFirst;
  // Whether the clip itself showed the timing (rather than the expectation).
  bool timingMeasured = false;
  // Block measurements that entered the answer.
  int32_t measurements = 0;
  // Why the confidence is low; empty when it is not.
  std::string message;
};

FieldMisalignment EstimateFieldMisalignment(const std::vector<SampledFramePair>& pairs,
                                            const EstimateSettings& settings);

const char* FieldTimingName(FieldTiming timing);

// ---- Building blocks, exposed for tests ----

// A plane of floats with stride equal to width.
struct FloatPlane {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> samples;
  float At(int32_t x, int32_t y) const { return samples[static_cast<size_t>(y) * width + x]; }
};

// Rows parity, parity + 2, ... of a frame, as floats times the view's scale.
FloatPlane ExtractField(const LumaPlaneView& frame, int32_t parity);

// Catmull-Rom weights for a sample at fraction `fraction` (0..1) past the
// second of four neighbours.
void CubicWeights(double fraction, float weights[4]);

// out(x, y) = source(left + x − dx, top + y − dy) for a width × height block,
// interpolated with separable cubic weights. Returns false, leaving `out`
// unspecified, when any tap would fall outside the source.
bool SampleDisplacedBlock(const FloatPlane& source, int32_t left, int32_t top, int32_t width, int32_t height,
                          double dx, double dy, float* out);

// The displacement d with moved(p) ≈ gain · reference(p − d) + offset over the
// block, refined from `dx`, `dy` by Gauss-Newton steps on both planes'
// gradients. Returns false when the block leaves the plane, the system is
// singular or the match stays poor (normalized correlation below
// `minimumCorrelation`).
bool RefineBlockDisplacement(const FloatPlane& reference, const FloatPlane& moved, int32_t left, int32_t top,
                             int32_t width, int32_t height, double* dx, double* dy, double minimumCorrelation,
                             double* correlation);

// The whole-plane translation of `moved` against `reference`, measured
// coarse to fine (integer search on a reduced pair, then block refinement);
// for tests and diagnostics. Returns false when nothing matched.
bool MeasurePlaneTranslation(const FloatPlane& reference, const FloatPlane& moved, double maxDisplacement,
                             double* dx, double* dy);
