#include "tools/zelvane/estimate_command/scene_scan.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "tools/zelvane/estimate_command/picture_cuts.h"
#include "tools/zelvane/platform/native_files.h"
#include "tools/zelvane/platform/process_setup.h"

namespace {

// Pairs a shot is measured on, at most. More are held while it is read
// (thinned by a doubling stride), for the estimate of its segment where the
// input cannot be read again: as many as the memory budget below allows,
// from kShotPairs to 2 × kEstimatePairs.
constexpr int32_t kShotPairs = 4;
// Shots and segments that hold pairs at once, at most: those waiting to be
// measured, the one being read, and the segments not yet settled.
constexpr size_t kHoldingAtOnce = 10;
// Shots shorter than this are not measured.
constexpr int64_t kLeastMeasuredShot = 3;
// Shots shorter than this neither split nor join on their own measurement
// (a few pairs of a short shot say little): they wait for the shots around
// them to decide. Longer ones that disagree with the segment before start a
// segment of their own, which stays only where its estimate on all its
// frames differs from its neighbours' too.
constexpr int64_t kLeastDecidingShot = 10;
// Short shots waiting for a deciding one, at most.
constexpr size_t kMostPendingShots = 8;
// Shots read but not yet measured, at most; reading waits beyond that.
constexpr size_t kWaitingShots = 4;
// Segments at the end of the chain that may still join; those before them
// are settled and let go of their pairs.
constexpr size_t kUnsettledSegments = 3;

// The pairs one shot or segment may hold: kAutoHoldBytes shared by all that
// hold pairs at once.
size_t HeldPairsBound(const Y4mFormat& format) {
  const size_t pairBytes = 2 * Y4mFrameBytes(format);
  return std::clamp<size_t>(kAutoHoldBytes / (kHoldingAtOnce * std::max<size_t>(pairBytes, 1)), kShotPairs,
                            2 * kEstimatePairs);
}

// Frames read ahead of the scan, at most.
constexpr size_t kFramesReadAhead = 8;
// Buffers let go of that wait to be read into again: at most this many
// bytes (and at least kFramesReadAhead buffers).
constexpr size_t kSpareFrameBytes = size_t{64} << 20;

// Frame buffers done with, for the reader to fill again: a buffer that
// already has a frame's size is read into without being cleared and mapped
// afresh. Pairs let go of anywhere come back here; at most `bound` wait.
struct SpareFrames {
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> buffers;
  size_t bound = 0;
};

// Hands the buffers of `pairs` back (those beyond the bound are freed) and
// empties `pairs`. A null `spare` keeps none.
void GiveBack(SpareFrames* spare, std::vector<FrameSample>* pairs) {
  if (spare != nullptr) {
    std::lock_guard<std::mutex> lock(spare->mutex);
    for (FrameSample& pair : *pairs) {
      for (HeldFrame* held : {&pair.frame, &pair.next}) {
        if (!held->frame.data.empty() && spare->buffers.size() < spare->bound) {
          spare->buffers.push_back(std::move(held->frame.data));
        }
      }
    }
  }
  pairs->clear();
}

// Gives `frame` a spare buffer where it has none.
void TakeSpare(SpareFrames* spare, Y4mFrame* frame) {
  if (!frame->data.empty()) return;
  std::lock_guard<std::mutex> lock(spare->mutex);
  if (spare->buffers.empty()) return;
  frame->data = std::move(spare->buffers.back());
  spare->buffers.pop_back();
}

struct Shot {
  int64_t first = 0;
  int64_t last = 0;
  bool black = false;
  // Pairs start at multiples of `stride` frames from the shot's first.
  int64_t stride = 1;
  std::vector<FrameSample> pairs;
  bool measured = false;
  FieldMisalignment found;
};

// A segment being formed: its frames, what it rests on, the answer of its
// most confident shot, and (where the input cannot be read again) the pairs
// kept for its estimate.
struct Group {
  int64_t first = 0;
  int64_t last = 0;
  SegmentKind kind = SegmentKind::kMeasured;
  bool hasReference = false;
  FieldMisalignment reference;
  std::vector<FrameSample> pool;
};

struct GroupBuilder {
  bool keepPools = false;
  SpareFrames* spare = nullptr;
  size_t poolBound = 2 * kEstimatePairs;
  std::vector<Group> closed;
  bool open = false;
  Group current;
  // Shots after the current group that cannot decide: too short.
  std::vector<Shot> pending;
};

bool Deciding(const Shot& shot) { return shot.measured && shot.last - shot.first + 1 >= kLeastDecidingShot; }

bool Agree(const FieldMisalignment& a, const FieldMisalignment& b) {
  return a.horizontalEighths == b.horizontalEighths && a.verticalEighths == b.verticalEighths;
}

// Keeps every other pair while there are more than `bound`: an even spread
// stays even. The pairs let go of go back to `spare`.
void AddToPool(std::vector<FrameSample>* pool, std::vector<FrameSample>* pairs, size_t bound, SpareFrames* spare) {
  for (FrameSample& pair : *pairs) pool->push_back(std::move(pair));
  pairs->clear();
  while (pool->size() > bound) {
    std::vector<FrameSample> halved, dropped;
    for (size_t i = 0; i < pool->size(); ++i) (i % 2 == 0 ? halved : dropped).push_back(std::move((*pool)[i]));
    *pool = std::move(halved);
    GiveBack(spare, &dropped);
  }
}

void Attach(GroupBuilder* builder, Group* group, Shot* shot) {
  group->last = shot->last;
  if (builder->keepPools) AddToPool(&group->pool, &shot->pairs, builder->poolBound, builder->spare);
  if (shot->measured && (!group->hasReference || shot->found.confidence > group->reference.confidence)) {
    group->hasReference = true;
    group->reference = shot->found;
  }
}

Group GroupOf(GroupBuilder* builder, std::vector<Shot>* shots) {
  Group group;
  group.first = shots->front().first;
  group.last = group.first;
  const bool anyMeasured = std::any_of(shots->begin(), shots->end(), [](const Shot& s) { return s.measured; });
  group.kind = anyMeasured ? SegmentKind::kMeasured : SegmentKind::kTooShort;
  for (Shot& shot : *shots) Attach(builder, &group, &shot);
  shots->clear();
  return group;
}

void CloseCurrent(GroupBuilder* builder) {
  if (!builder->open) return;
  builder->closed.push_back(std::move(builder->current));
  builder->current = Group{};
  builder->open = false;
}

// Shots that could not decide go with the segment before them when nothing
// after them differs from it.
void SettlePending(GroupBuilder* builder) {
  if (builder->pending.empty()) return;
  if (builder->open) {
    for (Shot& shot : builder->pending) Attach(builder, &builder->current, &shot);
    builder->pending.clear();
  } else {
    builder->closed.push_back(GroupOf(builder, &builder->pending));
  }
}

// The larger of the two axes' differences, in eighths.
int32_t EighthsApart(const FieldMisalignment& a, const FieldMisalignment& b) {
  return std::max(std::abs(a.horizontalEighths - b.horizontalEighths), std::abs(a.verticalEighths - b.verticalEighths));
}

// Which answer a short shot's measurement lies clearly nearer (at most half
// as far from one as from the other): -1 `before`, 1 `after`, 0 neither or
// not measured.
int32_t NearerSide(const Shot& shot, const FieldMisalignment& before, const FieldMisalignment& after) {
  if (!shot.measured) return 0;
  const int32_t toBefore = EighthsApart(shot.found, before);
  const int32_t toAfter = EighthsApart(shot.found, after);
  if (2 * toBefore < toAfter) return -1;
  if (2 * toAfter < toBefore) return 1;
  return 0;
}

void AddShot(GroupBuilder* builder, Shot shot) {
  if (shot.black) {
    SettlePending(builder);
    CloseCurrent(builder);
    if (!builder->closed.empty() && builder->closed.back().kind == SegmentKind::kBlack &&
        builder->closed.back().last + 1 == shot.first) {
      builder->closed.back().last = shot.last;
    } else {
      Group black;
      black.first = shot.first;
      black.last = shot.last;
      black.kind = SegmentKind::kBlack;
      builder->closed.push_back(std::move(black));
    }
    return;
  }
  if (!Deciding(shot)) {
    builder->pending.push_back(std::move(shot));
    // A long run of short shots (flashes, strobes) goes with the segment
    // before it rather than hold pairs without end.
    if (builder->pending.size() > kMostPendingShots) SettlePending(builder);
    return;
  }
  if (builder->open && builder->current.hasReference && !Agree(builder->current.reference, shot.found)) {
    // Short shots between two segments that differ: those up to the last
    // one whose measurement lies clearly nearer the segment before go with
    // it, those from the first one clearly nearer the new shot go with that;
    // which side the ones between belong to is not known, so they stand
    // alone.
    std::vector<Shot>& pending = builder->pending;
    size_t firstNew = pending.size();
    for (size_t i = 0; i < pending.size() && firstNew == pending.size(); ++i) {
      if (NearerSide(pending[i], builder->current.reference, shot.found) > 0) firstNew = i;
    }
    size_t oldEnd = 0;
    for (size_t i = 0; i < firstNew; ++i) {
      if (NearerSide(pending[i], builder->current.reference, shot.found) < 0) oldEnd = i + 1;
    }
    for (size_t i = 0; i < oldEnd; ++i) Attach(builder, &builder->current, &pending[i]);
    CloseCurrent(builder);
    if (firstNew > oldEnd) {
      std::vector<Shot> between(std::make_move_iterator(pending.begin() + static_cast<ptrdiff_t>(oldEnd)),
                                std::make_move_iterator(pending.begin() + static_cast<ptrdiff_t>(firstNew)));
      builder->closed.push_back(GroupOf(builder, &between));
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(firstNew));
  }
  if (!builder->open) {
    builder->open = true;
    builder->current = Group{};
    builder->current.first = builder->pending.empty() ? shot.first : builder->pending.front().first;
  }
  for (Shot& waiting : builder->pending) Attach(builder, &builder->current, &waiting);
  builder->pending.clear();
  Attach(builder, &builder->current, &shot);
}

void FinishGroups(GroupBuilder* builder) {
  SettlePending(builder);
  CloseCurrent(builder);
}

using FrameReader = std::function<FrameReadResult(int64_t number, Y4mFrame* frame, std::string* error)>;
// Samples frames `range` for a segment's estimate as `zelvane estimate
// --frames` does; null where only the kept pairs can serve.
using RangeSampler =
    std::function<bool(const FrameRange& range, ClipSample* clip, std::string* error, SampleDensity density)>;

std::string FramesBetween(int64_t frames) {
  return FrameCountText(frames) + " between stretches that differ: too short to measure";
}

// Hands `use` the clip of `group`'s frames as its estimate sees them: frames
// sampled again, or where the input cannot be read again, `pairs` (kept in
// the groups' pools, lent to the clip and put back).
bool WithSegmentClip(const SceneScan& scan, const RangeSampler& sampler, const Group& group,
                     const std::vector<FrameSample*>& pairs, const std::function<void(const ClipSample&)>& use,
                     std::string* error) {
  ClipSample clip;
  if (sampler) {
    if (!sampler(FrameRange{true, group.first, group.last}, &clip, error, SampleDensity::kSpread)) return false;
    use(clip);
    return true;
  }
  clip.header = scan.header;
  clip.firstFrame = group.first;
  clip.frameCount = group.last - group.first + 1;
  // The pairs ThinEvenly would keep.
  std::vector<FrameSample*> lent = pairs;
  if (lent.size() > static_cast<size_t>(kEstimatePairs)) {
    lent.clear();
    for (int64_t index : SpreadFrameNumbers(static_cast<int64_t>(pairs.size()) + 1, kEstimatePairs)) {
      lent.push_back(pairs[static_cast<size_t>(index)]);
    }
  }
  for (FrameSample* pair : lent) clip.samples.push_back(std::move(*pair));
  use(clip);
  for (size_t i = 0; i < lent.size(); ++i) *lent[i] = std::move(clip.samples[i]);
  return true;
}

// A segment's estimate from what its group rests on (see WithSegmentClip).
bool EstimateSegment(const SceneScan& scan, const EstimateChoice& choice, const RangeSampler& sampler,
                     const Group& group, const std::vector<FrameSample*>& pairs, SceneSegment* segment,
                     std::string* error) {
  segment->first = group.first;
  segment->last = group.last;
  segment->kind = group.kind;
  if (group.kind != SegmentKind::kMeasured) {
    segment->outcome = EstimateOutcome{};
    segment->outcome.settings = EstimateSettingsFor(scan.header, choice);
    segment->outcome.found.confidence = 0.0;
    segment->outcome.found.message = group.kind == SegmentKind::kBlack ? "black frames: nothing to measure"
                                                                       : FramesBetween(group.last - group.first + 1);
    segment->framesSampled = 0;
    return true;
  }
  return WithSegmentClip(
      scan, sampler, group, pairs,
      [&](const ClipSample& clip) {
        ClipResampler resample;
        if (sampler) {
          resample = [&](ClipSample* more) {
            std::string resampleError;
            return sampler(FrameRange{true, group.first, group.last}, more, &resampleError, SampleDensity::kDenser);
          };
        }
        segment->outcome = EstimateClip(clip, choice, nullptr, resample);
        segment->framesSampled = segment->outcome.pairsSampled;
      },
      error);
}

// A segment shorter than kLeastEvidentSegment frames measured below this
// confidence showed nothing to measure: its answer is no evidence of a
// change. (One measured a little more surely keeps its own answer, since
// estimated together with a longer neighbour its frames would be outvoted
// whatever they show.)
constexpr double kEvidenceConfidence = 0.05;
constexpr int64_t kLeastEvidentSegment = 20;

bool ShowedNothing(const FieldMisalignment& found) { return ReportedConfidence(found) < kEvidenceConfidence; }
bool ShowedNothing(const SceneSegment& segment) { return ShowedNothing(segment.outcome.found); }

// Neighbours whose answers lie this many eighths apart at most (on either
// axis) may be one misalignment measured twice with the estimator's scatter;
// JoinNeighbours lets the joined estimate decide. Where either showed
// nothing to measure (a coder pulls such answers towards coincidence by
// amounts that vary from part to part), kDoubtedScatterEighths.
constexpr int32_t kScatterEighths = 2;
constexpr int32_t kDoubtedScatterEighths = 4;

bool EitherShowedNothing(const FieldMisalignment& a, const FieldMisalignment& b) {
  return ShowedNothing(a) || ShowedNothing(b);
}

int32_t ScatterBetween(const FieldMisalignment& a, const FieldMisalignment& b) {
  return EitherShowedNothing(a, b) ? kDoubtedScatterEighths : kScatterEighths;
}

bool Close(const FieldMisalignment& a, const FieldMisalignment& b) {
  return EighthsApart(a, b) <= ScatterBetween(a, b);
}

// How many segments from `first` on may join into one: two measured
// neighbours whose answers are close, or such a pair with a segment too
// short to measure between them; 0 when none may.
size_t JoinableRun(const std::vector<SceneSegment>& segments, size_t first) {
  const auto measured = [&](size_t i) { return i < segments.size() && segments[i].kind == SegmentKind::kMeasured; };
  if (!measured(first)) return 0;
  if (measured(first + 1) && Close(segments[first].outcome.found, segments[first + 1].outcome.found)) return 2;
  if (first + 1 < segments.size() && segments[first + 1].kind == SegmentKind::kTooShort && measured(first + 2) &&
      Close(segments[first].outcome.found, segments[first + 2].outcome.found)) {
    return 3;
  }
  return 0;
}

// The segments so far, each estimated, neighbours that agree joined. Where
// the input cannot be read again, groups come in while the scan goes on and
// all but the last kUnsettledSegments let go of their pairs.
struct SegmentChain {
  const SceneScan* scan = nullptr;
  EstimateChoice choice;
  RangeSampler sampler;
  size_t poolBound = 2 * kEstimatePairs;
  SpareFrames* spare = nullptr;
  std::vector<Group> groups;
  std::vector<SceneSegment> segments;
  // Segments before this index are final.
  size_t settled = 0;
  // Every group has come.
  bool complete = false;
};

// Groups first .. first + count - 1 as one, without pool: JoinedPairs
// names what it would hold.
Group JoinedGroup(const SegmentChain& chain, size_t first, size_t count) {
  Group joined;
  joined.first = chain.groups[first].first;
  joined.last = chain.groups[first + count - 1].last;
  joined.kind = SegmentKind::kMeasured;
  return joined;
}

// The pairs of the pools of groups first .. first + count - 1, as AddToPool
// would gather them into one pool, in place.
std::vector<FrameSample*> JoinedPairs(SegmentChain* chain, size_t first, size_t count) {
  std::vector<FrameSample*> pairs;
  for (size_t k = first; k < first + count; ++k) {
    for (FrameSample& pair : chain->groups[k].pool) pairs.push_back(&pair);
    while (pairs.size() > chain->poolBound) {
      std::vector<FrameSample*> halved;
      for (size_t i = 0; i < pairs.size(); i += 2) halved.push_back(pairs[i]);
      pairs = std::move(halved);
    }
  }
  return pairs;
}

std::vector<FrameSample*> PairsOf(Group* group) {
  std::vector<FrameSample*> pairs;
  for (FrameSample& pair : group->pool) pairs.push_back(&pair);
  return pairs;
}

// Groups first .. first + count - 1 become `joined`, whose pool takes
// `pairs` from theirs (the rest go back to spare).
void Replace(SegmentChain* chain, size_t first, size_t count, Group joined, const std::vector<FrameSample*>& pairs,
             SceneSegment segment) {
  for (FrameSample* pair : pairs) joined.pool.push_back(std::move(*pair));
  for (size_t k = first; k < first + count; ++k) GiveBack(chain->spare, &chain->groups[k].pool);
  chain->groups[first] = std::move(joined);
  chain->segments[first] = std::move(segment);
  const auto from = static_cast<ptrdiff_t>(first) + 1, to = static_cast<ptrdiff_t>(first + count);
  chain->groups.erase(chain->groups.begin() + from, chain->groups.begin() + to);
  chain->segments.erase(chain->segments.begin() + from, chain->segments.begin() + to);
}

// The estimator may doubt a short segment's answer (coding, moving objects)
// where the picture still shows it plainly: its own correction leaves at
// most 1 / kCombingEvidenceRatio of the combing that every measured
// neighbour's correction leaves on its frames, and at least
// kCombingEvidenceCodes (8-bit codes) less. Such a segment is evidence of a
// change and keeps its own answer.
constexpr double kCombingEvidenceRatio = 1.5;
constexpr double kCombingEvidenceCodes = 0.3;

bool CombingShowsChange(SegmentChain* chain, size_t index, const std::vector<size_t>& sides, bool* shows,
                        std::string* error) {
  *shows = false;
  std::vector<FieldCorrection> corrections{chain->segments[index].outcome.correction};
  for (const size_t side : sides) corrections.push_back(chain->segments[side].outcome.correction);
  std::vector<double> combing;
  if (!WithSegmentClip(
          *chain->scan, chain->sampler, chain->groups[index], PairsOf(&chain->groups[index]),
          [&](const ClipSample& clip) { combing = CombingAfterEach(clip, corrections); }, error)) {
    return false;
  }
  *shows = std::all_of(combing.begin() + 1, combing.end(), [&](double side) {
    return side >= kCombingEvidenceRatio * combing[0] && side - combing[0] >= kCombingEvidenceCodes;
  });
  return true;
}

// A segment that is no evidence of a change (too short to measure, or
// shorter than kLeastEvidentSegment and showing nothing to measure unless its
// combing shows the change (CombingShowsChange); a longer one may be a part
// that is hard to measure) joins a measured neighbour
// whose answer, estimated with it, stays the same with most of its
// confidence (other frames sampled move the confidence too); the more
// confident such side where both are. Otherwise it stays as it is:
// unknown, or with its own answer. The last segment waits until the
// chain is complete: the segment after it may yet come.
bool JoinUnmeasuredToSide(SegmentChain* chain, size_t index, bool* joined, std::string* error) {
  *joined = false;
  std::vector<SceneSegment>& segments = chain->segments;
  const SceneSegment& segment = segments[index];
  const bool noEvidence =
      segment.kind == SegmentKind::kTooShort || (segment.kind == SegmentKind::kMeasured && ShowedNothing(segment) &&
                                                 segment.last - segment.first + 1 < kLeastEvidentSegment);
  if (!noEvidence || (index + 1 == segments.size() && !chain->complete)) return true;
  std::vector<size_t> sides;
  if (index + 1 < segments.size() && segments[index + 1].kind == SegmentKind::kMeasured) sides.push_back(index + 1);
  if (index > chain->settled && segments[index - 1].kind == SegmentKind::kMeasured) sides.push_back(index - 1);
  if (segment.kind == SegmentKind::kMeasured && !sides.empty()) {
    bool combingShowsChange = false;
    if (!CombingShowsChange(chain, index, sides, &combingShowsChange, error)) return false;
    if (combingShowsChange) return true;
  }
  constexpr double kKeptConfidence = 0.6;
  size_t bestFirst = 0;
  double bestConfidence = -1.0;
  Group bestGroup;
  SceneSegment bestSegment;
  for (const size_t side : sides) {
    const size_t first = std::min(side, index);
    const Group group = JoinedGroup(*chain, first, 2);
    SceneSegment candidate;
    if (!EstimateSegment(*chain->scan, chain->choice, chain->sampler, group, JoinedPairs(chain, first, 2), &candidate,
                         error)) {
      return false;
    }
    const double before = ReportedConfidence(segments[side].outcome.found);
    const double after = ReportedConfidence(candidate.outcome.found);
    if (Agree(candidate.outcome.found, segments[side].outcome.found) && after >= kKeptConfidence * before &&
        after > bestConfidence) {
      bestFirst = first;
      bestConfidence = after;
      bestGroup = group;
      bestSegment = std::move(candidate);
    }
  }
  if (bestConfidence < 0.0) return true;
  Replace(chain, bestFirst, 2, std::move(bestGroup), JoinedPairs(chain, bestFirst, 2), std::move(bestSegment));
  *joined = true;
  return true;
}

// A segment whose answer rests on the timing assumed (its motion tells
// the timings apart no more than a steady pan does, and another timing would
// give another answer), on a stream whose tag names no timing, is estimated
// again expecting the timing a measured neighbour showed: the field order
// is the stream's, and top field first was only a default. Its own answer
// still decides whether it joins. The side before counts only while not
// settled; the side after first, as the one a change would lie against.
// A neighbour's timing counts only with an answer at least
// kTrustedTimingConfidence: below it the measurements disagree too much
// (the estimator reports no contradiction of the tag there either), and a
// steady pan taken under the wrong field order is off by a whole frame's
// motion.
constexpr double kTrustedTimingConfidence = 0.1;

bool AdoptNeighbourTiming(SegmentChain* chain, size_t index, std::string* error) {
  std::vector<SceneSegment>& segments = chain->segments;
  const SceneSegment& segment = segments[index];
  if (chain->choice.timing != TimingOption::kFromTag || segment.kind != SegmentKind::kMeasured ||
      !segment.outcome.found.answerRestsOnTiming) {
    return true;
  }
  if (TagNamesTiming(chain->scan->header)) return true;
  std::vector<size_t> sides;
  if (index + 1 < segments.size()) sides.push_back(index + 1);
  if (index > chain->settled) sides.push_back(index - 1);
  for (const size_t side : sides) {
    const FieldMisalignment& found = segments[side].outcome.found;
    if (segments[side].kind != SegmentKind::kMeasured || !found.timingMeasured ||
        found.timing == FieldTiming::kTelecine || found.confidence < kTrustedTimingConfidence) {
      continue;
    }
    // The first side that showed a timing decides, once.
    if (found.timing == segment.outcome.settings.expectedTiming) return true;
    EstimateChoice choice = chain->choice;
    choice.untaggedTiming = found.timing;
    SceneSegment again;
    if (!EstimateSegment(*chain->scan, choice, chain->sampler, chain->groups[index], PairsOf(&chain->groups[index]),
                         &again, error)) {
      return false;
    }
    segments[index] = std::move(again);
    return true;
  }
  return true;
}

// The timing option that takes `timing` as given.
TimingOption GivenTiming(FieldTiming timing) {
  switch (timing) {
    case FieldTiming::kTopFirst:
      return TimingOption::kTopFirst;
    case FieldTiming::kBottomFirst:
      return TimingOption::kBottomFirst;
    case FieldTiming::kTelecine:
      return TimingOption::kTelecine;
    case FieldTiming::kProgressive:
      break;
  }
  return TimingOption::kProgressive;
}

// Neighbours whose answers both rest on an assumed timing (steady pans,
// whose motion fits every timing) differ by each one's motion times the
// fields' delay wherever the assumption is wrong, though their misalignment
// is one. Estimated together, pans at different speeds show the timing:
// they join where the joined estimate measures one, its answer rests on no
// assumption and is at least as sure as theirs, and each side taken with
// that timing gives the joined answer.
bool JoinUnderTheirJointTiming(SegmentChain* chain, size_t index, bool* joined, std::string* error) {
  *joined = false;
  std::vector<SceneSegment>& segments = chain->segments;
  if (chain->choice.timing != TimingOption::kFromTag || index + 1 >= segments.size()) return true;
  for (size_t side : {index, index + 1}) {
    if (segments[side].kind != SegmentKind::kMeasured || !segments[side].outcome.found.answerRestsOnTiming) {
      return true;
    }
  }
  const Group group = JoinedGroup(*chain, index, 2);
  SceneSegment candidate;
  if (!EstimateSegment(*chain->scan, chain->choice, chain->sampler, group, JoinedPairs(chain, index, 2), &candidate,
                       error)) {
    return false;
  }
  const FieldMisalignment& together = candidate.outcome.found;
  if (!together.timingMeasured || together.answerRestsOnTiming || together.stretches.size() >= 2 ||
      ReportedConfidence(together) < std::max(ReportedConfidence(segments[index].outcome.found),
                                              ReportedConfidence(segments[index + 1].outcome.found))) {
    return true;
  }
  EstimateChoice given = chain->choice;
  given.timing = GivenTiming(together.timing);
  for (size_t side : {index, index + 1}) {
    SceneSegment alone;
    if (!EstimateSegment(*chain->scan, given, chain->sampler, chain->groups[side], PairsOf(&chain->groups[side]),
                         &alone, error)) {
      return false;
    }
    if (EighthsApart(alone.outcome.found, together) > kScatterEighths) return true;
  }
  Replace(chain, index, 2, group, JoinedPairs(chain, index, 2), std::move(candidate));
  *joined = true;
  return true;
}

// Joins neighbours from `from` on whose answers agree (with a segment too
// short to measure between them, or none), and segments that are no
// evidence of a change to a side (JoinUnmeasuredToSide), estimating each joined
// segment again, until nothing may join. Neighbours whose answers differ
// join only where the joined estimate fits both (JoinedEstimateFitsBoth).
bool JoinNeighbours(SegmentChain* chain, size_t from, std::string* error) {
  std::vector<SceneSegment>& segments = chain->segments;
  for (size_t i = from; i < segments.size();) {
    if (!AdoptNeighbourTiming(chain, i, error)) return false;
    const size_t run = JoinableRun(segments, i);
    if (run == 0) {
      bool joinedToSide = false;
      if (!JoinUnmeasuredToSide(chain, i, &joinedToSide, error)) return false;
      if (!joinedToSide && !JoinUnderTheirJointTiming(chain, i, &joinedToSide, error)) return false;
      if (!joinedToSide) ++i;
      continue;
    }
    const Group joined = JoinedGroup(*chain, i, run);
    const std::vector<FrameSample*> joinedPairs = JoinedPairs(chain, i, run);
    SceneSegment candidate;
    if (!EstimateSegment(*chain->scan, chain->choice, chain->sampler, joined, joinedPairs, &candidate, error)) {
      return false;
    }
    const SceneSegment& a = segments[i];
    const SceneSegment& b = segments[i + run - 1];
    if (!JoinedEstimateFitsBoth(a.outcome.found, b.outcome.found, candidate.outcome.found)) {
      ++i;
      continue;
    }
    Replace(chain, i, run, joined, joinedPairs, std::move(candidate));
    // The joined answer may now agree with the segment before.
    if (i > from) --i;
  }
  return true;
}

bool AppendGroup(SegmentChain* chain, Group group, std::string* error) {
  SceneSegment segment;
  if (!EstimateSegment(*chain->scan, chain->choice, chain->sampler, group, PairsOf(&group), &segment, error)) {
    return false;
  }
  chain->groups.push_back(std::move(group));
  chain->segments.push_back(std::move(segment));
  const size_t size = chain->segments.size();
  if (!JoinNeighbours(chain, std::max(chain->settled, size - std::min(size, kUnsettledSegments)), error)) {
    return false;
  }
  if (!chain->sampler) {
    while (chain->settled + kUnsettledSegments < chain->segments.size()) {
      GiveBack(chain->spare, &chain->groups[chain->settled].pool);
      chain->groups[chain->settled].pool.shrink_to_fit();
      ++chain->settled;
    }
  }
  return true;
}

// Measures shots on a thread of its own, in the order given, and joins them
// into groups. At most kWaitingShots wait; Submit blocks beyond that.
struct ShotMeasurer {
  Y4mHeader header;
  EstimateSettings settings;
  GroupBuilder builder;
  SegmentChain chain;
  // Where the input cannot be read again, groups join the chain as they
  // close; a failure there ends the scan.
  bool chainAsClosed = false;
  bool failed = false;
  std::string error;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Shot> waiting;
  bool finished = false;
  std::thread thread;
};

// Measured on kShotPairs of the pairs held; all of them stay for the pool.
void MeasureShot(const ShotMeasurer& measurer, Shot* shot) {
  if (shot->black || shot->last - shot->first + 1 < kLeastMeasuredShot || shot->pairs.empty()) return;
  ClipSample clip;
  clip.header = measurer.header;
  clip.firstFrame = shot->first;
  clip.frameCount = shot->last - shot->first + 1;
  for (int64_t index : SpreadFrameNumbers(static_cast<int64_t>(shot->pairs.size()) + 1, kShotPairs)) {
    clip.samples.push_back(shot->pairs[static_cast<size_t>(index)]);
  }
  shot->found = MeasureClipMisalignment(clip, measurer.settings);
  shot->measured = true;
}

// Hands the closed groups but the last `keep` to the chain; the last may
// still grow (black shots join it).
void EmitClosedGroups(ShotMeasurer* measurer, size_t keep) {
  std::vector<Group>& closed = measurer->builder.closed;
  size_t emitted = 0;
  for (; emitted + keep < closed.size() && !measurer->failed; ++emitted) {
    measurer->failed = !AppendGroup(&measurer->chain, std::move(closed[emitted]), &measurer->error);
  }
  closed.erase(closed.begin(), closed.begin() + static_cast<ptrdiff_t>(emitted));
}

void RunMeasurer(ShotMeasurer* measurer) {
  // Reading a pipe comes first: the measurements wait for the cores a
  // decoder feeding it needs (at most kWaitingShots shots, then reading
  // waits too).
  if (measurer->chainAsClosed) LowerThisThreadPriority();
  for (;;) {
    Shot shot;
    {
      std::unique_lock<std::mutex> lock(measurer->mutex);
      measurer->changed.wait(lock, [&] { return measurer->finished || !measurer->waiting.empty(); });
      if (measurer->waiting.empty()) return;
      shot = std::move(measurer->waiting.front());
      measurer->waiting.pop_front();
      measurer->changed.notify_all();
    }
    MeasureShot(*measurer, &shot);
    // Read again by number where the input allows: the pairs are done with.
    if (!measurer->builder.keepPools) GiveBack(measurer->builder.spare, &shot.pairs);
    AddShot(&measurer->builder, std::move(shot));
    if (measurer->chainAsClosed) EmitClosedGroups(measurer, 1);
  }
}

void SubmitShot(ShotMeasurer* measurer, Shot shot) {
  std::unique_lock<std::mutex> lock(measurer->mutex);
  measurer->changed.wait(lock, [&] { return measurer->waiting.size() < kWaitingShots; });
  measurer->waiting.push_back(std::move(shot));
  measurer->changed.notify_all();
}

void FinishMeasurer(ShotMeasurer* measurer) {
  {
    std::lock_guard<std::mutex> lock(measurer->mutex);
    measurer->finished = true;
    measurer->changed.notify_all();
  }
  measurer->thread.join();
  FinishGroups(&measurer->builder);
  EmitClosedGroups(measurer, 0);
  measurer->chain.complete = true;
  if (!measurer->failed) {
    measurer->failed = !JoinNeighbours(&measurer->chain, measurer->chain.settled, &measurer->error);
  }
}

// Frames read on a thread of their own, a few ahead of the scan, so that a
// pipe is drained while the scan looks at a frame or hands a shot over (a
// decoder writing into a full pipe waits). Buffers go round between the
// two threads without reallocation; where the scan kept a frame's buffer
// for a pair, one let go of elsewhere takes its place.
struct FrameReadAhead {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Y4mFrame> ready;
  std::vector<Y4mFrame> spare;
  SpareFrames* recycled = nullptr;
  // How reading ended, once it has: the end, or an error and its message.
  bool ended = false;
  bool stopped = false;
  FrameReadResult end = FrameReadResult::kEndOfStream;
  std::string endError;
  std::thread thread;
};

void RunReadAhead(FrameReadAhead* ahead, const FrameReader& read, int64_t last) {
  for (int64_t number = 0;; ++number) {
    Y4mFrame frame;
    {
      std::unique_lock<std::mutex> lock(ahead->mutex);
      ahead->changed.wait(lock, [&] { return ahead->stopped || ahead->ready.size() < kFramesReadAhead; });
      if (ahead->stopped) return;
      if (!ahead->spare.empty()) {
        frame = std::move(ahead->spare.back());
        ahead->spare.pop_back();
      }
    }
    TakeSpare(ahead->recycled, &frame);
    std::string error;
    const FrameReadResult result = number > last ? FrameReadResult::kEndOfStream : read(number, &frame, &error);
    std::lock_guard<std::mutex> lock(ahead->mutex);
    if (result != FrameReadResult::kFrame) {
      ahead->ended = true;
      ahead->end = result;
      ahead->endError = error;
      ahead->changed.notify_all();
      return;
    }
    ahead->ready.push_back(std::move(frame));
    ahead->changed.notify_all();
  }
}

// The next frame read ahead, its buffer swapped with `frame`'s (which goes
// back to be read into again).
FrameReadResult TakeReadAhead(FrameReadAhead* ahead, Y4mFrame* frame, std::string* error) {
  std::unique_lock<std::mutex> lock(ahead->mutex);
  ahead->changed.wait(lock, [&] { return ahead->ended || !ahead->ready.empty(); });
  if (ahead->ready.empty()) {
    *error = ahead->endError;
    return ahead->end;
  }
  std::swap(*frame, ahead->ready.front());
  ahead->spare.push_back(std::move(ahead->ready.front()));
  ahead->ready.pop_front();
  ahead->changed.notify_all();
  return FrameReadResult::kFrame;
}

void StopReadAhead(FrameReadAhead* ahead) {
  {
    std::lock_guard<std::mutex> lock(ahead->mutex);
    ahead->stopped = true;
    ahead->changed.notify_all();
  }
  ahead->thread.join();
}

bool ScanFrames(const Y4mHeader& header, const FrameRange& range, const EstimateChoice& givenChoice,
                const FrameReader& read, const RangeSampler& sampler, SceneScan* scan, std::string* error) {
  // Segments and joins are estimated over pairs their shots measured already.
  EstimateChoice choice = givenChoice;
  choice.measurementCache = MakePairMeasurementCache();
  scan->header = header;
  scan->firstFrame = range.first;
  ShotMeasurer measurer;
  measurer.header = header;
  measurer.settings = EstimateSettingsFor(header, choice);
  // From a pipe the scan must keep up with a decoder that needs the cores
  // too: shots are measured on two threads beside the reading. A file waits
  // for no one.
  measurer.settings.threads = sampler ? 0 : 2;
  const size_t heldBound = HeldPairsBound(header.format);
  SpareFrames spare;
  spare.bound =
      std::max<size_t>(kFramesReadAhead, kSpareFrameBytes / std::max<size_t>(Y4mFrameBytes(header.format), 1));
  measurer.builder.spare = &spare;
  measurer.chain.spare = &spare;
  measurer.builder.keepPools = !sampler;
  measurer.builder.poolBound = heldBound;
  measurer.chain.scan = scan;
  measurer.chain.choice = choice;
  measurer.chain.sampler = sampler;
  measurer.chain.poolBound = heldBound;
  measurer.chainAsClosed = !sampler;
  measurer.thread = std::thread(RunMeasurer, &measurer);

  FrameReadAhead ahead;
  ahead.recycled = &spare;
  ahead.thread = std::thread(RunReadAhead, &ahead, read, range.last);
  CutSearch search;
  Shot shot;
  bool inShot = false;
  Y4mFrame frame, previous;
  bool ok = true;
  for (int64_t number = 0; number <= range.last; ++number) {
    const FrameReadResult result = TakeReadAhead(&ahead, &frame, error);
    if (result == FrameReadResult::kError) ok = false;
    if (result != FrameReadResult::kFrame) break;
    if (number < range.first) continue;
    scan->frameCount = number + 1 - range.first;
    const FrameSignature signature = SignatureOfFrame(header.format, frame.data.data());
    if (StartsShot(&search, signature)) {
      if (inShot) {
        SubmitShot(&measurer, std::move(shot));
        ++scan->cuts;
      }
      shot = Shot{};
      shot.first = number;
      shot.last = number;
      shot.black = signature.black;
      inShot = true;
    } else {
      shot.last = number;
      if (!shot.black && (number - 1 - shot.first) % shot.stride == 0) {
        // The pair takes the frames' buffers (the reader fills new ones);
        // only a frame that also starts the next pair is copied.
        FrameSample pair;
        pair.frame.number = number - 1;
        pair.frame.frame = std::move(previous);
        pair.hasNext = true;
        pair.next.number = number;
        if (shot.stride == 1) {
          TakeSpare(&spare, &pair.next.frame);
          pair.next.frame = frame;
        } else {
          pair.next.frame = std::move(frame);
        }
        shot.pairs.push_back(std::move(pair));
        if (shot.pairs.size() > heldBound) {
          shot.stride *= 2;
          std::vector<FrameSample> kept, dropped;
          for (FrameSample& held : shot.pairs) {
            ((held.frame.number - shot.first) % shot.stride == 0 ? kept : dropped).push_back(std::move(held));
          }
          shot.pairs = std::move(kept);
          GiveBack(&spare, &dropped);
        }
      }
    }
    std::swap(previous, frame);
  }
  StopReadAhead(&ahead);
  if (inShot) SubmitShot(&measurer, std::move(shot));
  FinishMeasurer(&measurer);
  if (!ok) return false;
  if (measurer.failed) {
    *error = measurer.error;
    return false;
  }
  scan->segments = std::move(measurer.chain.segments);
  return true;
}

}  // namespace

bool JoinedEstimateFitsBoth(const FieldMisalignment& a, const FieldMisalignment& b, const FieldMisalignment& joined) {
  const int32_t apart = EighthsApart(a, b);
  if (apart == 0) return true;
  if (apart > ScatterBetween(a, b)) return false;
  // A side that showed nothing gives no confidence to keep; the joined answer
  // must then lie between the two. Sides both below kUnsureConfidence have
  // no confidence to keep either: the join need not be as sure as they are.
  constexpr double kUnsureConfidence = 0.1;
  const bool doubted = EitherShowedNothing(a, b);
  const bool bothUnsure = std::max(ReportedConfidence(a), ReportedConfidence(b)) < kUnsureConfidence;
  if (!doubted && !bothUnsure && ReportedConfidence(joined) < std::min(ReportedConfidence(a), ReportedConfidence(b))) {
    return false;
  }
  return (apart == 1 && !doubted) ||
         (joined.stretches.size() < 2 && EighthsApart(joined, a) <= apart && EighthsApart(joined, b) <= apart);
}

bool ScanScenes(Y4mInput* input, const FrameRange& range, const EstimateChoice& choice, SceneScan* scan,
                std::string* error) {
  // Every frame is read: from a pipe, in as few transfers as it allows.
  EnlargePipeBuffer(input->file);
  const FrameReader read = [&](int64_t, Y4mFrame* frame, std::string* readError) {
    const FrameReadResult result = ReadNextY4mFrame(input, frame, readError);
    // A last frame cut short ends the scan; the whole frames before it count.
    return result == FrameReadResult::kError && input->cut.cut ? FrameReadResult::kEndOfStream : result;
  };
  RangeSampler sampler;
  if (input->indexed) {
    sampler = [&](const FrameRange& segment, ClipSample* clip, std::string* sampleError, SampleDensity density) {
      return SampleClip(input, segment, clip, sampleError, density);
    };
  }
  if (!ScanFrames(input->header, range, choice, read, sampler, scan, error)) return false;
  if (input->cut.cut && input->cut.frame <= range.last) scan->cut = input->cut;
  return true;
}

void ScanHeldScenes(const Y4mHeader& header, const std::vector<Y4mFrame>& frames, const EstimateChoice& choice,
                    SceneScan* scan) {
  const FrameReader read = [&](int64_t number, Y4mFrame* frame, std::string*) {
    if (number >= static_cast<int64_t>(frames.size())) return FrameReadResult::kEndOfStream;
    *frame = frames[static_cast<size_t>(number)];
    return FrameReadResult::kFrame;
  };
  const RangeSampler sampler = [&](const FrameRange& segment, ClipSample* clip, std::string*, SampleDensity density) {
    SampleHeldRange(header, frames, segment, clip, density);
    return true;
  };
  std::string ignored;
  ScanFrames(header, FrameRange{}, choice, read, sampler, scan, &ignored);
}
