#include "tools/zelvane/estimate_command/clip_sampler.h"

#include <algorithm>
#include <string>

namespace {

// Reads the input front to back keeping a bounded, evenly thinned set of
// consecutive pairs within the range: pairs start at multiples of a stride
// that doubles whenever too many are held. Reading stops after the range.
bool SampleSequentially(Y4mInput* input, const FrameRange& range, ClipSample* clip, std::string* error, int32_t pairs) {
  int64_t stride = 1;
  // At most twice the pairs wanted, and at most about 384 MB of them.
  const size_t pairBytes = 2 * Y4mFrameBytes(clip->header.format);
  const size_t maxHeld =
      std::clamp<size_t>(kAutoHoldBytes / std::max<size_t>(pairBytes, 1), 4, 2 * static_cast<size_t>(pairs));
  std::vector<FrameSample> held;
  HeldFrame previous;
  bool havePrevious = false;
  Y4mFrame frame;
  for (int64_t number = 0; number <= range.last; ++number) {
    const FrameReadResult read = ReadNextY4mFrame(input, &frame, error);
    // A last frame cut short ends the clip; the whole frames before it count.
    if (read == FrameReadResult::kError && !input->cut.cut) return false;
    if (read != FrameReadResult::kFrame) break;
    if (number < range.first) continue;
    clip->frameCount = number + 1 - range.first;
    if (havePrevious && (previous.number - range.first) % stride == 0) {
      FrameSample sample;
      sample.frame = previous;
      sample.hasNext = true;
      sample.next.number = number;
      sample.next.frame = frame;
      held.push_back(std::move(sample));
      if (held.size() > maxHeld) {
        stride *= 2;
        std::erase_if(held, [&](const FrameSample& s) { return (s.frame.number - range.first) % stride != 0; });
      }
    }
    previous.number = number;
    std::swap(previous.frame, frame);
    havePrevious = true;
  }
  if (held.empty() && havePrevious) {
    FrameSample single;
    single.frame = previous;
    held.push_back(std::move(single));
  }
  ThinEvenly(&held, pairs, &clip->thinnedAway);
  clip->samples = std::move(held);
  return true;
}

// Reads the sampled pairs by frame number. False when a frame is not where
// the input's layout puts it.
bool SampleByNumber(Y4mInput* input, const FrameRange& range, ClipSample* clip, std::string* error,
                    SampleDensity density) {
  const int64_t end = std::min(input->frameCount, range.last == INT64_MAX ? INT64_MAX : range.last + 1);
  clip->frameCount = std::max<int64_t>(end - range.first, 0);
  for (int64_t offset : SampledOffsets(clip->frameCount, density)) {
    FrameSample sample;
    sample.frame.number = range.first + offset;
    sample.hasNext = offset + 1 < clip->frameCount;
    sample.next.number = sample.frame.number + 1;
    const bool ok = ReadY4mFrameAt(input, sample.frame.number, &sample.frame.frame, error) == FrameReadResult::kFrame &&
                    (!sample.hasNext ||
                     ReadY4mFrameAt(input, sample.next.number, &sample.next.frame, error) == FrameReadResult::kFrame);
    if (!ok) return false;
    clip->samples.push_back(std::move(sample));
  }
  return true;
}

// `at`, or the nearest frame at most two away in `phase` of a five-frame
// cadence that lies within [low, high]; `fallback` where none does.
int64_t MovedToPhase(int64_t at, int64_t phase, int64_t low, int64_t high, int64_t fallback) {
  for (int64_t step : {0, 1, -1, 2, -2}) {
    const int64_t candidate = at + step;
    if (candidate >= low && candidate <= high && candidate % 5 == phase) return candidate;
  }
  return fallback;
}

}  // namespace

std::vector<int64_t> SpreadFrameNumbers(int64_t frames, int32_t pairs) {
  std::vector<int64_t> numbers;
  if (frames <= 0) return numbers;
  const int64_t lastFirst = std::max<int64_t>(0, frames - 2);
  const int64_t count = std::min<int64_t>(pairs, lastFirst + 1);
  for (int64_t i = 0; i < count; ++i) {
    numbers.push_back(count == 1 ? 0 : (i * lastFirst + (count - 1) / 2) / (count - 1));
  }
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

void ThinEvenly(std::vector<FrameSample>* samples, int32_t wanted, std::vector<FrameSample>* thinnedAway) {
  if (samples->size() <= static_cast<size_t>(wanted)) return;
  std::vector<bool> kept(samples->size(), false);
  for (int64_t index : SpreadFrameNumbers(static_cast<int64_t>(samples->size()) + 1, wanted)) {
    kept[static_cast<size_t>(index)] = true;
  }
  std::vector<FrameSample> thinned;
  for (size_t i = 0; i < samples->size(); ++i) {
    if (kept[i]) {
      thinned.push_back(std::move((*samples)[i]));
    } else if (thinnedAway != nullptr) {
      thinnedAway->push_back(std::move((*samples)[i]));
    }
  }
  *samples = std::move(thinned);
}

std::vector<int64_t> SpreadOverCadence(int64_t frames, int32_t pairs) {
  std::vector<int64_t> numbers = SpreadFrameNumbers(frames, pairs);
  const int64_t lastFirst = std::max<int64_t>(0, frames - 2);
  int64_t previous = -1;
  for (size_t i = 0; i < numbers.size(); ++i) {
    const int64_t upper = i + 1 < numbers.size() ? numbers[i + 1] - 1 : lastFirst;
    numbers[i] = MovedToPhase(numbers[i], static_cast<int64_t>(i % 5), previous + 1,
                              std::min(std::max(upper, numbers[i]), lastFirst), std::max(numbers[i], previous + 1));
    previous = numbers[i];
  }
  return numbers;
}

std::vector<int64_t> SampledOffsets(int64_t frames, SampleDensity density) {
  std::vector<int64_t> spread = SpreadOverCadence(frames, kEstimatePairs);
  if (density == SampleDensity::kSpread) return spread;
  const int64_t lastFirst = std::max<int64_t>(0, frames - 2);
  // The pairs added take the phases of a five-frame cadence in turn, as the
  // spread ones do (see SpreadOverCadence): film measures on the frames of
  // one phase group, and a denser sampling must not favour some phases.
  std::vector<int64_t> denser;
  int64_t added = 0;
  for (size_t i = 0; i < spread.size(); ++i) {
    denser.push_back(spread[i]);
    const int64_t next = i + 1 < spread.size() ? spread[i + 1] : lastFirst + 1;
    const int64_t between = (spread[i] + next) / 2;
    if (between <= spread[i]) continue;
    denser.push_back(MovedToPhase(between, added % 5, spread[i] + 1, next - 1, between));
    ++added;
  }
  return denser;
}

bool SampleClip(Y4mInput* input, const FrameRange& range, ClipSample* clip, std::string* error, SampleDensity density) {
  clip->header = input->header;
  clip->firstFrame = range.first;
  if (input->indexed) {
    if (SampleByNumber(input, range, clip, error, density)) {
      // The cut frame lies in the clip only when the range reaches it.
      if (input->cut.cut && input->cut.frame <= range.last) clip->cut = input->cut;
      return true;
    }
    // A frame elsewhere than the layout says: read through instead.
    clip->samples.clear();
    if (!RewindY4mInput(input, error)) return false;
  }
  clip->frameCount = 0;
  if (!SampleSequentially(input, range, clip, error,
                          density == SampleDensity::kSpread ? kEstimatePairs : 2 * kEstimatePairs)) {
    return false;
  }
  clip->cut = input->cut;
  return true;
}

bool SampleDenser(Y4mInput* input, const FrameRange& range, ClipSample* clip, ClipSample* denser) {
  if (!input->indexed) return DenserFromHeldPairs(clip, denser);
  std::string error;
  return SampleClip(input, range, denser, &error, SampleDensity::kDenser);
}

bool DenserFromHeldPairs(ClipSample* clip, ClipSample* denser) {
  if (clip->thinnedAway.empty()) return false;
  denser->header = clip->header;
  denser->firstFrame = clip->firstFrame;
  denser->frameCount = clip->frameCount;
  denser->cut = clip->cut;
  denser->samples = clip->samples;
  for (FrameSample& pair : clip->thinnedAway) denser->samples.push_back(std::move(pair));
  clip->thinnedAway.clear();
  std::sort(denser->samples.begin(), denser->samples.end(),
            [](const FrameSample& a, const FrameSample& b) { return a.frame.number < b.frame.number; });
  return true;
}

void SampleHeldFrames(const Y4mHeader& header, const std::vector<Y4mFrame>& frames, ClipSample* clip) {
  SampleHeldRange(header, frames, FrameRange{}, clip);
}

void SampleHeldRange(const Y4mHeader& header, const std::vector<Y4mFrame>& frames, const FrameRange& range,
                     ClipSample* clip, SampleDensity density) {
  clip->header = header;
  clip->firstFrame = range.first;
  const int64_t end =
      std::min<int64_t>(static_cast<int64_t>(frames.size()), range.last == INT64_MAX ? INT64_MAX : range.last + 1);
  clip->frameCount = std::max<int64_t>(end - range.first, 0);
  for (int64_t offset : SampledOffsets(clip->frameCount, density)) {
    FrameSample sample;
    sample.frame.number = range.first + offset;
    sample.frame.frame = frames[static_cast<size_t>(sample.frame.number)];
    sample.hasNext = offset + 1 < clip->frameCount;
    if (sample.hasNext) {
      sample.next.number = sample.frame.number + 1;
      sample.next.frame = frames[static_cast<size_t>(sample.next.number)];
    }
    clip->samples.push_back(std::move(sample));
  }
}
