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
// first, −1/2 bottom field first, 0 for progressive frames and for the frames
// of telecined film whose fields come from one film frame), a = m + the
// motion over tau (plus the half line vertically); taking the motion as
// steadily accelerating over the four fields gives m from a, v and w. The
// timing under which m stays the same over blocks and frames is the clip's;
// where the motion never varies the clip cannot tell, and the expected timing
// (the stream's tag) decides. Blocks that stand still while others move are
// overlays and are left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
// frame (then motion cannot be measured from this sample). `frameNumber` is
// the frame's number in the clip, used to name where the answer changes.
struct SampledFramePair {
  LumaPlaneView frame;
  LumaPlaneView next;
  int64_t frameNumber = 0;
};

// kTelecine: 3:2 pulldown of film, where most frames hold two fields of one
// film frame and the others mix two film frames.
enum class FieldTiming { kTopFirst, kBottomFirst, kProgressive, kTelecine };

// Block measurements of sampled frame pairs kept for later estimates over
// the same frames of one stream (a scan estimates each shot, then the
// segments and joins that hold it), keyed by frame number; the oldest go
// beyond a bound. Safe to share between threads.
struct PairMeasurementCache;
std::shared_ptr<PairMeasurementCache> MakePairMeasurementCache();

struct EstimateSettings {
  // The timing the stream declares; it decides wherever the clip cannot
  // tell the timings apart (a pan at constant speed looks the same under
  // every timing, each with its own misalignment).
  FieldTiming expectedTiming = FieldTiming::kTopFirst;
  // Take `expectedTiming` as given, without measuring the timing.
  bool timingGiven = false;
  // The largest misalignment looked for, in pixels and field lines.
  double maxShift = 32.0;
  // The largest motion between frames looked for, in pixels and field lines.
  double maxMotion = 24.0;
  // Threads measuring sampled frames at once; 0 takes the machine's cores,
  // at most four.
  int32_t threads = 0;
  // Where set, pairs measured before under the same maxShift and maxMotion
  // are taken from it, and pairs measured now are kept in it. Only for
  // estimates over one stream: frame numbers name the frames.
  std::shared_ptr<PairMeasurementCache> measurementCache;
};

// A stretch of sampled frames that agree among themselves but not with the
// rest of the clip.
struct MisalignmentStretch {
  int64_t firstFrame = 0;
  int64_t lastFrame = 0;
  double horizontal = 0.0;
  double vertical = 0.0;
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
  // The clip showed a timing other than the expected one, with an answer
  // trusted enough to say so.
  bool timingContradictsExpected = false;
  // The motion was one constant translation over all sampled frames.
  bool steadyPan = false;
  // The motion could not tell the timings apart, and another timing would
  // have given another answer: the answer rests on the timing assumed.
  bool answerRestsOnTiming = false;
  // Two or more stretches, in frame order, when the sampled frames disagree
  // in groups over time; empty otherwise.
  std::vector<MisalignmentStretch> stretches;
  // Block measurements that entered the answer.
  int32_t measurements = 0;
  // Most sampled frames show the grid of a block coder (DV, MPEG-2): its
  // pull on the answer is the same in every frame.
  bool blockCoded = false;
  // Why the confidence is low; empty when it is not.
  std::string message;
};

FieldMisalignment EstimateFieldMisalignment(const std::vector<SampledFramePair>& pairs,
                                            const EstimateSettings& settings);

const char* FieldTimingName(FieldTiming timing);
