// The frames an estimate measures: pairs of consecutive frames spread evenly
// over a clip (or over one stretch of it), read by seeking where the input
// allows, else in one pass that keeps a bounded, thinned set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/zelvane/filter_job.h"
#include "tools/zelvane/y4m_stream.h"

// Sampled frame pairs spread over a clip: at most this many. Noisy, dark and
// soft pictures leave each pair few reliable blocks; more pairs lower the
// scatter of their answer, for about a third more time.
constexpr int32_t kEstimatePairs = 18;
// An answer less sure than this is measured again on the clip sampled
// SampleDensity::kDenser, where its frames show no block coder's grid: there
// its doubt is mostly the scatter of noise and faint detail, which more pairs
// narrow. A coder's pull is the same in every frame; more of them do not help.
constexpr double kMorePairsBelowConfidence = 0.5;

// kSpread: up to kEstimatePairs pairs spread over the clip. kDenser: those
// and one more between each two of them and after the last, about twice as
// many; the pairs both share are measured once.
enum class SampleDensity { kSpread, kDenser };
// From a pipe, --auto holds at most this many frames (and at most
// kAutoHoldBytes of them) before it decides; one pass over a pipe holds at
// most that much too.
constexpr int32_t kAutoHoldFrames = 60;
constexpr size_t kAutoHoldBytes = size_t{384} << 20;

// A frame kept for measuring: its number in the stream and its raw planes.
struct HeldFrame {
  int64_t number = 0;
  Y4mFrame frame;
};

// A sampled frame, followed by its successor when the clip has one.
struct FrameSample {
  HeldFrame frame;
  bool hasNext = false;
  HeldFrame next;
};

struct ClipSample {
  Y4mHeader header;
  // The frames sampled from: first .. first + frameCount - 1.
  int64_t firstFrame = 0;
  int64_t frameCount = 0;
  // The input ended inside the frame after the whole ones.
  Y4mCutFrame cut;
  std::vector<FrameSample> samples;
  // Pairs a read through the input held and thinned away: with `samples`,
  // the clip sampled denser where it cannot be read again (see
  // DenserFromHeldPairs).
  std::vector<FrameSample> thinnedAway;
};

// `pairs` first frames spread evenly over `frames`, each with room for its
// successor.
std::vector<int64_t> SpreadFrameNumbers(int64_t frames, int32_t pairs);

// As SpreadFrameNumbers, each frame moved by at most two to the next phase of
// a five-frame cadence in turn: a spacing near a multiple of five would
// otherwise sample telecined film in one or two of its phases only, where
// its repeated fields and mixed frames never show.
std::vector<int64_t> SpreadOverCadence(int64_t frames, int32_t pairs);

// The first frames of the pairs sampled from a clip of `frames` frames, at
// `density`: SpreadOverCadence's, and for kDenser those between them.
std::vector<int64_t> SampledOffsets(int64_t frames, SampleDensity density);

// Keeps `wanted` of the samples, spread evenly, where there are more; the
// others go to `thinnedAway` where given.
void ThinEvenly(std::vector<FrameSample>* samples, int32_t wanted, std::vector<FrameSample>* thinnedAway = nullptr);

// Samples the frames of `range` (all by default) of the input, from where it
// stands, at `density` (read through, twice the pairs of kSpread at kDenser).
// A last frame the input ends inside ends the clip (see clip->cut); any other
// fault fails with a message.
bool SampleClip(Y4mInput* input, const FrameRange& range, ClipSample* clip, std::string* error,
                SampleDensity density = SampleDensity::kSpread);

// `clip`, sampled from `input` over `range`, sampled again at kDenser into
// `denser`: by frame number where the input is indexed, else from the pairs
// its read held (DenserFromHeldPairs). False where there are no more.
bool SampleDenser(Y4mInput* input, const FrameRange& range, ClipSample* clip, ClipSample* denser);

// The clip's sampled pairs and those a read through it thinned away, in
// frame order (copies of the former, the latter moved out); false where none
// were thinned away.
bool DenserFromHeldPairs(ClipSample* clip, ClipSample* denser);

// Samples frames already in memory, numbered from 0.
void SampleHeldFrames(const Y4mHeader& header, const std::vector<Y4mFrame>& frames, ClipSample* clip);

// Samples frames `range` of frames in memory as SampleClip samples them from
// a file: pairs spread over the range and a five-frame cadence.
void SampleHeldRange(const Y4mHeader& header, const std::vector<Y4mFrame>& frames, const FrameRange& range,
                     ClipSample* clip, SampleDensity density = SampleDensity::kSpread);
