#include "tools/zelvane/estimate_command/clip_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/zelvane/combing_measure.h"
#include "tools/zelvane/filter_host.h"
#include "tools/zelvane/filter_job.h"
#include "tools/zelvane/pixel_conversion.h"

namespace {

// The sampled frames the combing is measured on: at most this many.
constexpr int32_t kCombingFrames = 6;

// The luma plane of a frame as the estimator reads it. Samples of more than
// 8 bits are little-endian 16-bit codes, which is the host order here.
LumaPlaneView LumaView(const Y4mFormat& format, const Y4mFrame& frame) {
  LumaPlaneView view;
  view.samples = frame.data.data();
  view.format = BytesPerSample(format) == 1 ? SampleFormat::kUint8 : SampleFormat::kUint16;
  view.width = format.width;
  view.height = format.height;
  view.stride = format.width;
  view.scale = 1.0f / static_cast<float>((1 << format.bitDepth) - 1);
  return view;
}

// Where the tag names no timing, top field first, except for 4:1:1 chroma:
// only NTSC DV samples chroma that way, and DV is bottom field first.
FieldTiming ExpectedTiming(const Y4mHeader& header) {
  if (header.interlace == 'p') return FieldTiming::kProgressive;
  if (header.interlace == 'b') return FieldTiming::kBottomFirst;
  if (header.interlace == 't') return FieldTiming::kTopFirst;
  return header.format.chroma == ChromaLayout::k411 ? FieldTiming::kBottomFirst : FieldTiming::kTopFirst;
}

// The tag's timing for --timing auto (or the choice's untaggedTiming where
// the tag names none); any other value is taken as given.
EstimateSettings SettingsFor(const Y4mHeader& header, const EstimateChoice& choice) {
  EstimateSettings settings;
  settings.measurementCache = choice.measurementCache;
  settings.expectedTiming = ExpectedTiming(header);
  switch (choice.timing) {
    case TimingOption::kFromTag:
      if (!TagNamesTiming(header) && choice.untaggedTiming) {
        settings.expectedTiming = *choice.untaggedTiming;
      }
      return settings;
    case TimingOption::kTopFirst:
      settings.expectedTiming = FieldTiming::kTopFirst;
      break;
    case TimingOption::kBottomFirst:
      settings.expectedTiming = FieldTiming::kBottomFirst;
      break;
    case TimingOption::kProgressive:
      settings.expectedTiming = FieldTiming::kProgressive;
      break;
    case TimingOption::kTelecine:
      settings.expectedTiming = FieldTiming::kTelecine;
      break;
  }
  settings.timingGiven = true;
  return settings;
}

// Rows of a field moved down by s eighths of a field line move s/4 frame
// rows; what came from outside the picture is left out.
int32_t CombingMargin(const FieldCorrection& correction) {
  int32_t largest = 0;
  for (int32_t shift : correction.shifts) largest = std::max(largest, std::abs(shift));
  return largest / 4 + 4;
}

// The plug-in's settings that apply `correction` to frames of `format`.
FilterSettings CorrectionSettings(const FieldCorrection& correction, const Y4mFormat& format) {
  FilterJob job;
  std::copy_n(correction.shifts, 4, job.shifts);
  return PluginSettingsForFrame(job, format.width, format.height);
}

// Runs `measure` on up to kCombingFrames of the sampled frames, each in host
// pixels.
template <typename Measure>
int32_t ForCombingFrames(const ClipSample& clip, const Measure& measure) {
  const Y4mFormat& format = clip.header.format;
  const ConversionPlan plan = MakeConversionPlan(format, ChromaPerField(FilterJob{}, clip.header));
  HostFrameBuffers host;
  ResizeHostFrame(&host, format.width, format.height);
  int32_t measured = 0;
  for (int64_t index : SpreadFrameNumbers(static_cast<int64_t>(clip.samples.size()) + 1, kCombingFrames)) {
    const FrameSample& sample = clip.samples[static_cast<size_t>(index)];
    ConvertY4mToHost(plan, sample.frame.frame.data.data(), host.edit.data());
    measure(sample.frame.number, &host);
    ++measured;
  }
  return measured;
}

// Combing of up to kCombingFrames of the sampled frames before and after the
// correction, the latter through the plug-in exactly as the filter command
// runs it.
CombingBeforeAfter MeasureCombing(const ClipSample& clip, const FieldCorrection& correction,
                                  const MeasuredFrameObserver& observer) {
  CombingBeforeAfter combing;
  const Y4mFormat& format = clip.header.format;
  const FilterSettings settings = CorrectionSettings(correction, format);
  const int32_t margin = CombingMargin(correction);
  std::vector<PixelYC> original;
  const int32_t measured = ForCombingFrames(clip, [&](int64_t number, HostFrameBuffers* host) {
    combing.before += HostLumaCombing(&host->edit[0].y, format.width, format.height, margin);
    if (observer) original = host->edit;
    RunPluginOnFrame(settings, host, number);
    combing.after += HostLumaCombing(&host->edit[0].y, format.width, format.height, margin);
    if (observer) observer(number, original, host->edit);
  });
  if (measured > 0) {
    combing.before /= measured;
    combing.after /= measured;
  }
  return combing;
}

}  // namespace

double Finite(double value) { return std::isfinite(value) ? value : 0.0; }

namespace {

// `value` (0 to 1) cut to `steps` per unit; the small allowance keeps a value
// such as 0.57, held as 0.56999…, at 0.57.
double CutTo(double value, double steps) { return std::floor(std::clamp(value, 0.0, 1.0) * steps + 1e-9) / steps; }

}  // namespace

double ReportedConfidence(const FieldMisalignment& found) { return CutTo(Finite(found.confidence), 1000.0); }

double ReportedConfidenceHundredths(const FieldMisalignment& found) { return CutTo(Finite(found.confidence), 100.0); }

std::vector<double> CombingAfterEach(const ClipSample& clip, const std::vector<FieldCorrection>& corrections) {
  const Y4mFormat& format = clip.header.format;
  int32_t margin = 0;
  std::vector<FilterSettings> settings;
  for (const FieldCorrection& correction : corrections) {
    margin = std::max(margin, CombingMargin(correction));
    settings.push_back(CorrectionSettings(correction, format));
  }
  std::vector<double> combing(corrections.size(), 0.0);
  HostFrameBuffers corrected;
  ResizeHostFrame(&corrected, format.width, format.height);
  const int32_t measured = ForCombingFrames(clip, [&](int64_t number, HostFrameBuffers* host) {
    for (size_t i = 0; i < settings.size(); ++i) {
      corrected.edit = host->edit;
      RunPluginOnFrame(settings[i], &corrected, number);
      combing[i] += HostLumaCombing(&corrected.edit[0].y, format.width, format.height, margin);
    }
  });
  for (double& value : combing) value /= std::max(measured, 1);
  return combing;
}

FieldMisalignment MeasureClipMisalignment(const ClipSample& clip, const EstimateSettings& settings) {
  const Y4mFormat& format = clip.header.format;
  std::vector<SampledFramePair> pairs;
  for (const FrameSample& sample : clip.samples) {
    SampledFramePair pair;
    pair.frame = LumaView(format, sample.frame.frame);
    pair.frameNumber = sample.frame.number;
    if (sample.hasNext) pair.next = LumaView(format, sample.next.frame);
    pairs.push_back(pair);
  }
  return EstimateFieldMisalignment(pairs, settings);
}

bool TagNamesTiming(const Y4mHeader& header) {
  return header.interlace == 't' || header.interlace == 'b' || header.interlace == 'p';
}

EstimateSettings EstimateSettingsFor(const Y4mHeader& header, const EstimateChoice& choice) {
  return SettingsFor(header, choice);
}

EstimateOutcome EstimateClip(const ClipSample& sampled, const EstimateChoice& choice,
                             const MeasuredFrameObserver& observer, const ClipResampler& resample) {
  EstimateOutcome outcome;
  outcome.settings = SettingsFor(sampled.header, choice);
  EstimateSettings measuring = outcome.settings;
  // The pairs both samplings share are measured once.
  if (resample && !measuring.measurementCache) measuring.measurementCache = MakePairMeasurementCache();
  outcome.found = MeasureClipMisalignment(sampled, measuring);
  const ClipSample* used = &sampled;
  ClipSample more;
  const bool framesLeft = sampled.frameCount > static_cast<int64_t>(sampled.samples.size()) + 1;
  if (resample && framesLeft && ReportedConfidence(outcome.found) < kMorePairsBelowConfidence &&
      !outcome.found.blockCoded && resample(&more) && more.samples.size() > sampled.samples.size()) {
    outcome.found = MeasureClipMisalignment(more, measuring);
    used = &more;
  }
  const ClipSample& clip = *used;
  outcome.pairsSampled = static_cast<int32_t>(clip.samples.size());
  // Stretches cover the clip: the frames after the last pair measured go with
  // the last stretch, as those between pairs go with the stretch before them.
  if (!outcome.found.stretches.empty() && clip.frameCount > 0) {
    outcome.found.stretches.front().firstFrame = clip.firstFrame;
    outcome.found.stretches.back().lastFrame = clip.firstFrame + clip.frameCount - 1;
  }
  if (clip.samples.empty()) {
    outcome.found.confidence = 0.0;
    outcome.found.message = "the stream has no frames";
  } else if (clip.frameCount < 2 && outcome.found.message.empty()) {
    outcome.found.message = "one frame only: motion cannot be told from misalignment";
  }
  outcome.correction = CorrectionFor(outcome.found.horizontalEighths, outcome.found.verticalEighths, choice.applyTo);
  if (!clip.samples.empty()) outcome.combing = MeasureCombing(clip, outcome.correction, observer);
  return outcome;
}
