// The estimator's building blocks, shared between its own files and open to
// its tests; not part of the library's interface.
#pragma once

#include <cstdint>
#include <vector>

#include "estimate/field_estimate.h"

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
