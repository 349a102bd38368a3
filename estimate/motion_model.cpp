#include "estimate/estimate_internal.h"

namespace {

// With the motion over the instants of top(k), bottom(k), top(k + 1) and
// bottom(k + 1) taken as quadratic in time (a steady acceleration), a
// top-first clip gives m = a − 3/4·v + 1/4·w and a bottom-first one
// m = a − 1/4·v + 3/4·w; both reduce to a − tau·v at constant speed, which is
// what is left where w is missing. Progressive frames, and telecined frames
// whose fields come from one film frame: m = a.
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

}  // namespace

void SampleMisalignment(const BlockSample& sample, FieldTiming timing, double* x, double* y) {
  const TimingWeights weights = sample.hasMotion ? WeightsFor(timing, sample.hasBottomMotion) : TimingWeights{};
  *x = sample.ax - weights.v * sample.vx - weights.w * sample.wx;
  *y = sample.ay - weights.v * sample.vy - weights.w * sample.wy;
}

BlockSample CoarseSample(const BlockSample& sample) {
  BlockSample coarse = sample;
  coarse.ax = sample.coarse[0];
  coarse.ay = sample.coarse[1];
  coarse.vx = sample.coarse[2];
  coarse.vy = sample.coarse[3];
  coarse.wx = sample.coarse[4];
  coarse.wy = sample.coarse[5];
  return coarse;
}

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
