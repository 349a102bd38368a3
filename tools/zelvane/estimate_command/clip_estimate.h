// The estimate proper: the sampled frames through the estimator library, its
// answer mapped to the filter's shifts, and the combing before and after
// that correction, run through the plug-in as the filter runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "estimate/field_estimate.h"
#include "host/host_interface.h"
#include "tools/zelvane/estimate_command/clip_sampler.h"
#include "tools/zelvane/field_correction.h"

// The field timing to expect: read from the stream's I tag (kFromTag), or
// given and then taken as true.
enum class TimingOption { kFromTag, kTopFirst, kBottomFirst, kProgressive, kTelecine };

// What an estimate is asked: which field to correct and which timing to
// expect.
struct EstimateChoice {
  ApplyTo applyTo = ApplyTo::kBottom;
  TimingOption timing = TimingOption::kFromTag;
  // With kFromTag on a stream whose tag names no timing: the timing to
  // expect instead of top field first (one that other frames of the same
  // stream showed).
  std::optional<FieldTiming> untaggedTiming;
  // Where set, every estimate made with this choice keeps its pairs'
  // measurements there and takes those measured before (estimates over one
  // stream only).
  std::shared_ptr<PairMeasurementCache> measurementCache;
};

struct CombingBeforeAfter {
  double before = 0.0;
  double after = 0.0;
};

struct EstimateOutcome {
  EstimateSettings settings;
  FieldMisalignment found;
  // The sampled pairs the answer rests on.
  int32_t pairsSampled = 0;
  FieldCorrection correction;
  CombingBeforeAfter combing;
};

// Sees each frame the combing is measured on, in host pixels before and after
// the correction (stride = width).
using MeasuredFrameObserver =
    std::function<void(int64_t frameNumber, const std::vector<PixelYC>& before, const std::vector<PixelYC>& after)>;

// Whether the stream's I tag names a timing (top or bottom field first, or
// progressive); "?", mixed or no tag names none.
bool TagNamesTiming(const Y4mHeader& header);

// The estimator's settings for a clip with this header: the timing the
// choice names, or the one its I tag gives.
EstimateSettings EstimateSettingsFor(const Y4mHeader& header, const EstimateChoice& choice);

// The estimator's answer alone on the clip's sampled pairs: no combing
// measure, no messages beyond the estimator's own.
FieldMisalignment MeasureClipMisalignment(const ClipSample& clip, const EstimateSettings& settings);

// The combing (as in EstimateOutcome, with one margin for all) that each
// correction leaves on the clip's frames.
std::vector<double> CombingAfterEach(const ClipSample& clip, const std::vector<FieldCorrection>& corrections);

// Samples the clip that was sampled again, SampleDensity::kDenser, into
// `clip`; false where the input cannot be read again.
using ClipResampler = std::function<bool(ClipSample* clip)>;

// The estimate on the clip's sampled pairs. Where `resample` is given and the
// answer is unsure (see kMorePairsBelowConfidence), the clip sampled more
// densely gives the answer instead.
EstimateOutcome EstimateClip(const ClipSample& clip, const EstimateChoice& choice,
                             const MeasuredFrameObserver& observer = nullptr, const ClipResampler& resample = nullptr);

// The confidence as reported: finite, 0 to 1, cut (not rounded) to
// thousandths, so that an answer below a threshold never prints at it: one
// at 0.4996 printed as 0.500 beside a note that it may be off.
double ReportedConfidence(const FieldMisalignment& found);
// The same cut to hundredths, for the reports that print two decimals.
double ReportedConfidenceHundredths(const FieldMisalignment& found);

// Finite numbers only: JSON has no NaN.
double Finite(double value);
