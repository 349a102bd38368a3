#include "estimate/field_estimate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "estimate/estimate_internal.h"
#include "estimate/estimate_tuning.h"

using namespace estimate_tuning;

namespace {

// A field cut to `height` rows, smoothed, as a pyramid (see BuildPyramid for
// `displaced`). `noiseIndex`, where given, receives the field's noise before
// the horizontal smoothing: the noise-scaled tuning values were set on that
// figure.
Pyramid FieldPyramid(FloatPlane field, int32_t height, int32_t levels, bool displaced, double* noiseIndex = nullptr) {
  field.height = std::min(field.height, height);
  field.samples.resize(static_cast<size_t>(field.width) * field.height);
  SmoothFieldVertically(&field);
  if (noiseIndex != nullptr) *noiseIndex = NoiseDeviation(field);
  SmoothFieldHorizontally(&field);
  return BuildPyramid(std::move(field), levels, displaced);
}

// One sampled pair's blocks, measured at the finest level; the blocks whose
// measurement moves when taken on the smoothed level are left out.
struct PairMeasurements {
  std::vector<BlockSample> withMotion;
  std::vector<BlockSample> withoutMotion;
  double blockiness = 0.0;
};

// The tolerance grows with the level's sample size and with the noise.
bool ScalesAgree(const BlockDisplacement& d, int32_t finestLevel, double noise) {
  const double tolerance = std::ldexp(kScaleDisagreement, finestLevel) + kScaleDisagreementPerNoise * noise;
  return std::fabs(d.fine.dx - d.coarse.dx) <= tolerance && std::fabs(d.fine.dy - d.coarse.dy) <= tolerance;
}

PairMeasurements MeasurePair(const SampledFramePair& pair, int32_t pairIndex, const EstimateSettings& settings) {
  PairMeasurements out;
  if (pair.frame.samples == nullptr || pair.frame.width < 16 || pair.frame.height < 16) return out;
  const int32_t height = pair.frame.height / 2;
  const int32_t fieldLevels = CoarsestLevel(pair.frame.width, height) + 1;
  FloatPlane topField = ExtractField(pair.frame, 0);
  topField.height = height;
  topField.samples.resize(static_cast<size_t>(topField.width) * height);
  const PictureArea area = ActivePictureArea(topField);
  out.blockiness = Blockiness(topField, area);
  const auto field = [&](const LumaPlaneView& frame, int32_t parity) {
    return CropPlane(ExtractField(frame, parity), area);
  };
  const int32_t levels = std::min(fieldLevels, CoarsestLevel(area.width, area.height) + 1);
  double noise = 0.0;
  const Pyramid top = FieldPyramid(CropPlane(std::move(topField), area), area.height, levels, true, &noise);
  const Pyramid bottom = FieldPyramid(field(pair.frame, 1), area.height, levels, true);
  const Displacement cross = GlobalDisplacement(top, bottom, settings.maxShift + 0.5 * settings.maxMotion);
  if (!cross.valid) return out;

  const bool hasNext =
      pair.next.samples != nullptr && pair.next.width == pair.frame.width && pair.next.height == pair.frame.height;
  Pyramid nextTop, nextBottom;
  Displacement motion, bottomMotion;
  if (hasNext) {
    // The next frame's fields are only matched against.
    nextTop = FieldPyramid(field(pair.next, 0), area.height, levels, false);
    nextBottom = FieldPyramid(field(pair.next, 1), area.height, levels, false);
    motion = GlobalDisplacement(top, nextTop, settings.maxMotion);
    bottomMotion = GlobalDisplacement(bottom, nextBottom, settings.maxMotion);
  }

  // Noise is measured where it is: a level whose 2 × 2 averages halve it
  // becomes the finest one used while it is above kNoiseOnFinestLevel, or
  // while too few blocks stand out of the noise there.
  // The figure is an index, not the level's deviation: NoiseDeviation
  // assumes white noise, and the vertical smoothing correlates the rows, so
  // for white noise it reads 0.26 of the vertically smoothed field's
  // deviation (0.135 of the raw field's); it is taken before the horizontal
  // smoothing. Every noise-scaled tuning value was set on this
  // index; the true deviation alone, without retuning them, measured worse.
  int32_t finest = 0;
  while (finest < kCoarsestFinestLevel && finest + 1 < levels && std::ldexp(noise, -finest) > kNoiseOnFinestLevel) {
    ++finest;
  }
  double reachX = std::fabs(cross.dx), reachY = std::fabs(cross.dy);
  for (const Displacement* d : {&motion, &bottomMotion}) {
    if (!d->valid) continue;
    reachX = std::max(reachX, std::fabs(d->dx));
    reachY = std::max(reachY, std::fabs(d->dy));
  }
  std::vector<Block> blocks;
  for (;; ++finest) {
    const double noiseThere = std::ldexp(noise, -finest);
    const FloatPlane& base = top.levels[static_cast<size_t>(finest)];
    // Blocks on coarser levels keep more samples than a plain reduction
    // would leave them: 1, 2/3 and 1/2 of the finest level's block side.
    const int32_t blockScale[] = {6, 4, 3};
    const int32_t blockWidth = (pair.frame.width >= 1280 ? 64 : 48) * blockScale[finest] / 6;
    const int32_t blockHeight = (height >= 400 ? 32 : 24) * blockScale[finest] / 6;
    const int32_t marginX = static_cast<int32_t>(std::ceil(std::ldexp(reachX, -finest))) + 8;
    const int32_t marginY = static_cast<int32_t>(std::ceil(std::ldexp(reachY, -finest))) + 6;
    // Noise alone gives each gradient component a variance of noise² / 2.
    const double minimumTexture = std::max(kMinimumTexture, kTextureOverNoise * 0.5 * noiseThere * noiseThere);
    blocks =
        SpreadBlocks(TexturedBlocks(base, blockWidth, blockHeight, marginX, marginY, minimumTexture), kBlocksPerFrame);
    if (blocks.size() >= kFewestBlocksPerFrame || finest >= kCoarsestFinestLevel || finest + 1 >= levels) break;
  }
  for (const Block& block : blocks) {
    BlockDisplacement a = MeasureBlockDisplacement(top, bottom, block, finest, cross);
    if (!a.fine.valid || !ScalesAgree(a, finest, noise)) continue;
    if (out.blockiness > kCodedBlockiness) {
      RemeasureWithoutMergedCells(top.levels[static_cast<size_t>(finest)], bottom.levels[static_cast<size_t>(finest)],
                                  block, finest, area.left, area.top, &a.fine.dx, &a.fine.dy);
    }
    BlockSample sample;
    sample.pair = pairIndex;
    sample.atX = static_cast<float>((block.left + 0.5 * block.width) / top.levels[static_cast<size_t>(finest)].width);
    sample.atY = static_cast<float>((block.top + 0.5 * block.height) / top.levels[static_cast<size_t>(finest)].height);
    sample.ax = a.fine.dx;
    sample.ay = a.fine.dy;
    // A displacement's variance on an axis is the noise's over the block's
    // squared gradient there.
    const double noiseThere = std::max(std::ldexp(noise, -finest), kLeastWeightingNoise);
    sample.weightX = block.gradientX / (noiseThere * noiseThere);
    sample.weightY = block.gradientY / (noiseThere * noiseThere);
    {
      // On the next level: aliasing near the field's Nyquist rate makes
      // field differences no coder left.
      const int32_t level = std::min(finest + 1, levels - 1);
      const int32_t shift = level - finest;
      const Block reduced{block.left >> shift, block.top >> shift, block.width >> shift, block.height >> shift, 0.0};
      sample.explainedDifference =
          ExplainedFieldDifference(top.levels[static_cast<size_t>(level)], bottom.levels[static_cast<size_t>(level)],
                                   reduced, level, a.fine.dx, a.fine.dy);
    }
    sample.coarse[0] = a.coarse.dx;
    sample.coarse[1] = a.coarse.dy;
    if (!motion.valid) {
      out.withoutMotion.push_back(sample);
      continue;
    }
    const BlockDisplacement v = MeasureBlockDisplacement(top, nextTop, block, finest, motion);
    if (!v.fine.valid || !ScalesAgree(v, finest, noise)) continue;
    sample.vx = v.fine.dx;
    sample.vy = v.fine.dy;
    sample.coarse[2] = v.coarse.dx;
    sample.coarse[3] = v.coarse.dy;
    sample.hasMotion = true;
    if (bottomMotion.valid) {
      const BlockDisplacement w = MeasureBlockDisplacement(bottom, nextBottom, block, finest, bottomMotion);
      if (w.fine.valid && ScalesAgree(w, finest, noise)) {
        sample.wx = w.fine.dx;
        sample.wy = w.fine.dy;
        sample.coarse[4] = w.coarse.dx;
        sample.coarse[5] = w.coarse.dy;
        sample.hasBottomMotion = true;
      }
    }
    out.withMotion.push_back(sample);
  }
  return out;
}

}  // namespace

struct PairMeasurementCache {
  // A frame's number and whether its pair holds the next frame.
  using Key = std::pair<int64_t, bool>;
  struct Entry {
    double maxShift = 0.0;
    double maxMotion = 0.0;
    int32_t width = 0;
    int32_t height = 0;
    PairMeasurements measured;
  };
  std::mutex mutex;
  std::map<Key, Entry> entries;
  std::deque<Key> order;  // oldest first
};

std::shared_ptr<PairMeasurementCache> MakePairMeasurementCache() { return std::make_shared<PairMeasurementCache>(); }

namespace {

PairMeasurementCache::Key CacheKey(const SampledFramePair& pair) {
  return {pair.frameNumber, pair.next.samples != nullptr};
}

bool SameMeasuring(const PairMeasurementCache::Entry& entry, const SampledFramePair& pair,
                   const EstimateSettings& settings) {
  return entry.maxShift == settings.maxShift && entry.maxMotion == settings.maxMotion &&
         entry.width == pair.frame.width && entry.height == pair.frame.height;
}

// The pair's measurements kept in `cache`, renumbered as pair `index`; false
// where there are none.
bool CachedPair(PairMeasurementCache* cache, const SampledFramePair& pair, int32_t index,
                const EstimateSettings& settings, PairMeasurements* out) {
  std::lock_guard<std::mutex> lock(cache->mutex);
  const auto found = cache->entries.find(CacheKey(pair));
  if (found == cache->entries.end() || !SameMeasuring(found->second, pair, settings)) return false;
  *out = found->second.measured;
  for (std::vector<BlockSample>* samples : {&out->withMotion, &out->withoutMotion}) {
    for (BlockSample& sample : *samples) sample.pair = index;
  }
  return true;
}

void KeepPair(PairMeasurementCache* cache, const SampledFramePair& pair, const EstimateSettings& settings,
              const PairMeasurements& measured) {
  std::lock_guard<std::mutex> lock(cache->mutex);
  const PairMeasurementCache::Key key = CacheKey(pair);
  const bool known = cache->entries.count(key) != 0;
  cache->entries[key] = {settings.maxShift, settings.maxMotion, pair.frame.width, pair.frame.height, measured};
  if (known) return;
  cache->order.push_back(key);
  while (cache->order.size() > kCachedPairs) {
    cache->entries.erase(cache->order.front());
    cache->order.pop_front();
  }
}

// Each pair measured, or taken from the settings' cache where it was
// measured before; `cacheable` is false for pairs whose frame numbers do not
// name stream frames (averages of several).
std::vector<PairMeasurements> MeasurePairs(const std::vector<SampledFramePair>& pairs, const EstimateSettings& settings,
                                           bool cacheable = true) {
  std::vector<PairMeasurements> measured(pairs.size());
  PairMeasurementCache* cache = cacheable ? settings.measurementCache.get() : nullptr;
  std::vector<size_t> toMeasure;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (cache == nullptr || !CachedPair(cache, pairs[i], static_cast<int32_t>(i), settings, &measured[i])) {
      toMeasure.push_back(i);
    }
  }
  std::atomic<size_t> nextPair{0};
  const auto work = [&] {
    for (size_t k = nextPair++; k < toMeasure.size(); k = nextPair++) {
      const size_t i = toMeasure[k];
      measured[i] = MeasurePair(pairs[i], static_cast<int32_t>(i), settings);
    }
  };
  const size_t wanted = settings.threads > 0 ? static_cast<size_t>(settings.threads)
                                             : std::min<size_t>(4, std::max(1u, std::thread::hardware_concurrency()));
  const size_t threadCount = std::max<size_t>(1, std::min(wanted, toMeasure.size()));
  std::vector<std::thread> threads;
  for (size_t i = 1; i < threadCount; ++i) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  if (cache != nullptr) {
    for (const size_t i : toMeasure) KeepPair(cache, pairs[i], settings, measured[i]);
  }
  return measured;
}

// Still: the blocks' motion varies no more than its noise, stands still in
// the middle, and hardly any block moves clearly (a moving picture behind
// still captions or logos whose blocks outnumber its own).
bool IsStillClip(const std::vector<BlockSample>& samples) {
  std::vector<double> motion[4];
  size_t moving = 0;
  for (const BlockSample& sample : samples) {
    if (!sample.hasMotion || !sample.hasBottomMotion) continue;
    if (std::max({std::fabs(sample.vx), std::fabs(sample.vy), std::fabs(sample.wx), std::fabs(sample.wy)}) >=
        kStillClipOutlyingMotion) {
      ++moving;
    }
    motion[0].push_back(sample.vx);
    motion[1].push_back(sample.vy);
    motion[2].push_back(sample.wx);
    motion[3].push_back(sample.wy);
  }
  if (motion[0].size() < static_cast<size_t>(kFewestMeasurements) || MotionVariesBeyondNoise(samples) ||
      static_cast<double>(moving) > kStillClipMovingShare * static_cast<double>(motion[0].size())) {
    return false;
  }
  for (std::vector<double>& values : motion) {
    if (std::fabs(Median(std::move(values))) >= kStillMotion) return false;
  }
  return true;
}

// A still clip's sampled frames (both of every pair), averaged in runs of
// consecutive frames; each run becomes a pair without a next frame, named
// by its first frame. Empty where there are too few frames of one size.
struct AveragedFrames {
  std::vector<std::vector<float>> planes;
  std::vector<SampledFramePair> pairs;
};

AveragedFrames AverageStillFrames(const std::vector<SampledFramePair>& pairs) {
  AveragedFrames out;
  std::vector<std::pair<int64_t, const LumaPlaneView*>> frames;
  for (const SampledFramePair& pair : pairs) {
    if (pair.frame.samples != nullptr) frames.emplace_back(pair.frameNumber, &pair.frame);
    if (pair.next.samples != nullptr) frames.emplace_back(pair.frameNumber + 1, &pair.next);
  }
  std::sort(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  frames.erase(
      std::unique(frames.begin(), frames.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
      frames.end());
  const int32_t count = static_cast<int32_t>(frames.size());
  const int32_t groups = std::min(kStillGroups, count / kFramesPerStillGroup);
  if (groups < 1) return out;
  const int32_t width = frames.front().second->width, height = frames.front().second->height;
  for (const auto& frame : frames) {
    if (frame.second->width != width || frame.second->height != height) return out;
  }
  for (int32_t group = 0; group < groups; ++group) {
    const int32_t first = group * count / groups, end = (group + 1) * count / groups;
    std::vector<float> plane(static_cast<size_t>(width) * height, 0.0f);
    for (int32_t i = first; i < end; ++i) {
      for (int32_t parity = 0; parity < 2; ++parity) {
        const FloatPlane field = ExtractField(*frames[static_cast<size_t>(i)].second, parity);
        for (int32_t y = 0; y < field.height; ++y) {
          float* row = &plane[static_cast<size_t>(2 * y + parity) * width];
          const float* in = &field.samples[static_cast<size_t>(y) * width];
          for (int32_t x = 0; x < width; ++x) row[x] += in[x];
        }
      }
    }
    const float share = 1.0f / static_cast<float>(end - first);
    for (float& value : plane) value *= share;
    out.planes.push_back(std::move(plane));
    SampledFramePair averaged;
    averaged.frameNumber = frames[static_cast<size_t>(first)].first;
    out.pairs.push_back(averaged);
  }
  for (size_t i = 0; i < out.pairs.size(); ++i) {
    LumaPlaneView& view = out.pairs[i].frame;
    view.samples = out.planes[i].data();
    view.format = SampleFormat::kFloat;
    view.width = width;
    view.height = height;
    view.stride = width;
    view.scale = 1.0f;
  }
  return out;
}

// Where the clip stands still, its measurements replaced by those of its
// averaged frames, taken as standing still; the averaged frames are
// returned, and nothing where the clip moves or the averages show too
// little to measure.
AveragedFrames MeasureStillClipOnAverages(const std::vector<SampledFramePair>& pairs, const EstimateSettings& settings,
                                          std::vector<PairMeasurements>* measured) {
  std::vector<BlockSample> withMotion;
  for (const PairMeasurements& pair : *measured)
    withMotion.insert(withMotion.end(), pair.withMotion.begin(), pair.withMotion.end());
  if (!IsStillClip(withMotion)) return {};
  AveragedFrames averaged = AverageStillFrames(pairs);
  if (averaged.pairs.size() < 2) return {};
  std::vector<PairMeasurements> still = MeasurePairs(averaged.pairs, settings, false);
  size_t count = 0;
  for (PairMeasurements& pair : still) {
    for (BlockSample& sample : pair.withoutMotion) {
      sample.hasMotion = sample.hasBottomMotion = true;
      sample.vx = sample.vy = sample.wx = sample.wy = 0.0;
      std::fill(sample.coarse + 2, sample.coarse + 6, 0.0);
    }
    pair.withMotion = std::move(pair.withoutMotion);
    pair.withoutMotion.clear();
    count += pair.withMotion.size();
  }
  if (count < static_cast<size_t>(kFewestMeasurements)) return {};
  *measured = std::move(still);
  return averaged;
}

// Per sampled frame with enough blocks: its frame number and the centre of
// its blocks' misalignments.
struct FrameCentre {
  int64_t frameNumber = 0;
  double x = 0.0;
  double y = 0.0;
};

std::vector<FrameCentre> FrameCentres(const std::vector<BlockSample>& samples, FieldTiming timing,
                                      const std::vector<SampledFramePair>& pairs) {
  std::vector<std::vector<double>> xs(pairs.size()), ys(pairs.size());
  for (const BlockSample& sample : samples) {
    double x = 0.0, y = 0.0;
    SampleMisalignment(sample, timing, &x, &y);
    xs[static_cast<size_t>(sample.pair)].push_back(x);
    ys[static_cast<size_t>(sample.pair)].push_back(y);
  }
  std::vector<FrameCentre> centres;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (xs[i].size() < 3) continue;
    const RobustCentre centre = Centre(xs[i], ys[i]);
    centres.push_back({pairs[i].frameNumber, centre.x, centre.y});
  }
  std::sort(centres.begin(), centres.end(),
            [](const FrameCentre& a, const FrameCentre& b) { return a.frameNumber < b.frameNumber; });
  return centres;
}

// Splits frames [begin, end) where their centres change, recursively; a
// stretch is kept whole when every frame in it lies near its median. False
// when some part splits into no such stretches (frames that scatter rather
// than change).
bool SplitStretches(const std::vector<FrameCentre>& frames, size_t begin, size_t end,
                    std::vector<std::pair<size_t, size_t>>* stretches) {
  const auto fits = [&](size_t from, size_t to) {
    std::vector<double> xs, ys;
    for (size_t i = from; i < to; ++i) {
      xs.push_back(frames[i].x);
      ys.push_back(frames[i].y);
    }
    const double mx = Median(xs), my = Median(ys);
    for (size_t i = from; i < to; ++i) {
      if (std::fabs(frames[i].x - mx) > kStretchDisagreement || std::fabs(frames[i].y - my) > kStretchDisagreement) {
        return false;
      }
    }
    return true;
  };
  if (fits(begin, end)) {
    stretches->emplace_back(begin, end);
    return true;
  }
  // The longest run from `begin` that fits is the first stretch.
  const size_t least = static_cast<size_t>(kFramesPerStretch);
  for (size_t cut = end - least; cut >= begin + least; --cut) {
    if (fits(begin, cut)) {
      stretches->emplace_back(begin, cut);
      return SplitStretches(frames, cut, end, stretches);
    }
  }
  return false;
}

// Stretches of frames that agree among themselves and differ from their
// neighbours; empty unless the frames split cleanly into two or more.
std::vector<MisalignmentStretch> FindStretches(const std::vector<FrameCentre>& frames, int64_t lastFrame) {
  std::vector<MisalignmentStretch> result;
  if (frames.size() < 2 * static_cast<size_t>(kFramesPerStretch)) return result;
  std::vector<std::pair<size_t, size_t>> parts;
  if (!SplitStretches(frames, 0, frames.size(), &parts) || parts.size() < 2) return result;
  for (const auto& [begin, end] : parts) {
    if (end - begin < static_cast<size_t>(kFramesPerStretch)) return {};
    std::vector<double> xs, ys;
    for (size_t i = begin; i < end; ++i) {
      xs.push_back(frames[i].x);
      ys.push_back(frames[i].y);
    }
    MisalignmentStretch stretch;
    stretch.firstFrame = begin == 0 ? 0 : frames[begin].frameNumber;
    stretch.lastFrame = end == frames.size() ? lastFrame : frames[end].frameNumber - 1;
    stretch.horizontal = Median(xs);
    stretch.vertical = Median(ys) + 0.5;
    if (!result.empty() && std::fabs(result.back().horizontal - stretch.horizontal) < kStretchChange &&
        std::fabs(result.back().vertical - stretch.vertical) < kStretchChange) {
      return {};
    }
    result.push_back(stretch);
  }
  return result;
}

// The robust centre of the frames' centres, and their spread.
RobustCentre CentreOfFrames(const std::vector<FrameCentre>& frames) {
  std::vector<double> xs, ys;
  for (const FrameCentre& frame : frames) {
    xs.push_back(frame.x);
    ys.push_back(frame.y);
  }
  return Centre(xs, ys);
}

// The sampled frames whose centre lies off the answer beyond what the
// frames' own scatter (`between`, their CentreOfFrames) gives: three of
// their robust spreads, and at least kFrameDisagreement, on either axis.
std::vector<int64_t> FramesOffTheAnswer(const std::vector<FrameCentre>& frames, const RobustCentre& between, double x,
                                        double y) {
  std::vector<int64_t> off;
  if (frames.size() < 2) return off;
  const double toleranceX = std::max(kFrameDisagreement, 3.0 * between.spreadX);
  const double toleranceY = std::max(kFrameDisagreement, 3.0 * between.spreadY);
  for (const FrameCentre& frame : frames) {
    if (std::fabs(frame.x - x) > toleranceX || std::fabs(frame.y - y) > toleranceY) off.push_back(frame.frameNumber);
  }
  return off;
}

std::string FramesOffNote(const std::vector<int64_t>& off, size_t frameCount) {
  std::string text = std::to_string(off.size()) + " of the " + std::to_string(frameCount) +
                     " frames measured sit off the answer (frame";
  text += off.size() == 1 ? " " : "s ";
  for (size_t i = 0; i < off.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(off[i]);
  }
  return text + "); the answer follows the rest";
}

// The motion is one translation when every block of every frame moved by the
// same amount, and not by nothing.
bool IsSteadyPan(const std::vector<BlockSample>& samples) {
  std::vector<double> vxs, vys;
  for (const BlockSample& sample : samples) {
    if (!sample.hasMotion) return false;
    vxs.push_back(sample.vx);
    vys.push_back(sample.vy);
  }
  if (vxs.empty()) return false;
  const double mx = Median(vxs), my = Median(vys);
  if (std::hypot(mx, my) < kMovingMotion) return false;
  int32_t off = 0;
  for (const BlockSample& sample : samples) {
    const bool offTop =
        std::fabs(sample.vx - mx) > kSteadyMotionTolerance || std::fabs(sample.vy - my) > kSteadyMotionTolerance;
    const bool offBottom = sample.hasBottomMotion && (std::fabs(sample.wx - mx) > kSteadyMotionTolerance ||
                                                      std::fabs(sample.wy - my) > kSteadyMotionTolerance);
    if (offTop || offBottom) ++off;
  }
  return off * 10 <= static_cast<int32_t>(samples.size());
}

// Whether the motion leaves the fields of each frame at one instant: then
// fields showing the same picture one frame row apart are what a vertical
// misalignment of half a line gives, and also what line-doubled pictures and
// graphics on whole row pairs give.
bool FieldsAtOneInstant(const std::vector<BlockSample>& samples, FieldTiming timing) {
  if (timing == FieldTiming::kProgressive || timing == FieldTiming::kTelecine) return true;
  int32_t still = 0;
  for (const BlockSample& sample : samples) {
    if (!sample.hasMotion || std::max(std::fabs(sample.vx), std::fabs(sample.vy)) < kStillMotion) ++still;
  }
  return still * 2 >= static_cast<int32_t>(samples.size());
}

// How far from a centre a sample still agrees with it: three of the
// centre's spreads, and at least kAgreement, on each axis.
struct CentreTolerance {
  double x = 0.0;
  double y = 0.0;
};

CentreTolerance ToleranceOf(const RobustCentre& centre) {
  return {std::max(3.0 * centre.spreadX, kAgreement), std::max(3.0 * centre.spreadY, kAgreement)};
}

// Whether a sample's misalignment under `timing` agrees with the centre.
bool AgreesWithCentre(const BlockSample& sample, FieldTiming timing, const RobustCentre& centre) {
  const CentreTolerance tolerance = ToleranceOf(centre);
  double x = 0.0, y = 0.0;
  SampleMisalignment(sample, timing, &x, &y);
  return std::fabs(x - centre.x) <= tolerance.x && std::fabs(y - centre.y) <= tolerance.y;
}

// The largest group of samples that agree among themselves but not with the
// centre: an overlay, an inset or a second picture measured apart from the
// main one.
std::vector<BlockSample> LargestOtherGroupOf(const std::vector<BlockSample>& samples, FieldTiming timing,
                                             const RobustCentre& centre) {
  const CentreTolerance tolerance = ToleranceOf(centre);
  std::vector<double> xs, ys;
  std::vector<const BlockSample*> others;
  for (const BlockSample& sample : samples) {
    if (AgreesWithCentre(sample, timing, centre)) continue;
    double x = 0.0, y = 0.0;
    SampleMisalignment(sample, timing, &x, &y);
    xs.push_back(x);
    ys.push_back(y);
    others.push_back(&sample);
  }
  int32_t largest = 0;
  size_t best = 0;
  for (size_t i = 0; i < xs.size(); ++i) {
    int32_t near = 0;
    for (size_t j = 0; j < xs.size(); ++j) {
      if (std::fabs(xs[j] - xs[i]) <= tolerance.x && std::fabs(ys[j] - ys[i]) <= tolerance.y) ++near;
    }
    if (near > largest) {
      largest = near;
      best = i;
    }
  }
  std::vector<BlockSample> group;
  for (size_t j = 0; j < xs.size() && largest > 0; ++j) {
    if (std::fabs(xs[j] - xs[best]) <= tolerance.x && std::fabs(ys[j] - ys[best]) <= tolerance.y) {
      group.push_back(*others[j]);
    }
  }
  return group;
}

int32_t LargestOtherGroup(const std::vector<BlockSample>& samples, FieldTiming timing, const RobustCentre& centre) {
  return static_cast<int32_t>(LargestOtherGroupOf(samples, timing, centre).size());
}

// The share of the field the samples span: the area between the 10th and
// 90th percentiles of their positions on each axis.
double SpannedArea(const std::vector<BlockSample>& samples) {
  if (samples.size() < 2) return 0.0;
  std::vector<double> xs, ys;
  for (const BlockSample& sample : samples) {
    xs.push_back(sample.atX);
    ys.push_back(sample.atY);
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  const size_t low = xs.size() / 10, high = xs.size() - 1 - xs.size() / 10;
  return (xs[high] - xs[low]) * (ys[high] - ys[low]);
}

// The share of the field that the samples agreeing with the centre span.
double AgreeingArea(const std::vector<BlockSample>& samples, FieldTiming timing, const RobustCentre& centre) {
  std::vector<BlockSample> agreeing;
  for (const BlockSample& sample : samples) {
    if (AgreesWithCentre(sample, timing, centre)) agreeing.push_back(sample);
  }
  return SpannedArea(agreeing);
}

}  // namespace

std::vector<BlockSample> WithoutOverlays(const std::vector<BlockSample>& samples) {
  const auto motionOf = [](const BlockSample& sample) {
    return std::max({std::fabs(sample.vx), std::fabs(sample.vy), std::fabs(sample.wx), std::fabs(sample.wy)});
  };
  std::map<int32_t, std::vector<double>> pictureMotion;
  int32_t clearlyMoving = 0;
  for (const BlockSample& sample : samples) {
    const double motion = std::max(std::fabs(sample.vx), std::fabs(sample.vy));
    if (motion < kMovingMotion) continue;
    ++clearlyMoving;
    pictureMotion[sample.pair].push_back(motion);
  }
  if (clearlyMoving < kMovingBlocksForOverlays || clearlyMoving * 4 < static_cast<int32_t>(samples.size())) {
    return samples;
  }
  std::map<int32_t, double> stillBelow;
  for (auto& [pair, motions] : pictureMotion) {
    if (static_cast<int32_t>(motions.size()) >= kMovingBlocksPerFrameForShare) {
      stillBelow[pair] = std::min(kNoisyStillMotion, kOverlayMotionShare * Median(motions));
    }
  }
  std::vector<BlockSample> moving;
  for (const BlockSample& sample : samples) {
    const auto frame = stillBelow.find(sample.pair);
    const double still = std::max(kStillMotion, frame == stillBelow.end() ? 0.0 : frame->second);
    if (motionOf(sample) >= still) moving.push_back(sample);
  }
  return moving;
}

double CoveredShare(const std::vector<BlockSample>& samples) {
  bool covered[kCoverageCells * kCoverageCells] = {};
  for (const BlockSample& sample : samples) {
    const int32_t x = std::clamp(static_cast<int32_t>(sample.atX * kCoverageCells), 0, kCoverageCells - 1);
    const int32_t y = std::clamp(static_cast<int32_t>(sample.atY * kCoverageCells), 0, kCoverageCells - 1);
    covered[y * kCoverageCells + x] = true;
  }
  return static_cast<double>(std::count(std::begin(covered), std::end(covered), true)) /
         (kCoverageCells * kCoverageCells);
}

std::vector<BlockSample> WiderRivalGroup(const std::vector<BlockSample>& samples, FieldTiming timing,
                                         const RobustCentre& centre) {
  std::vector<BlockSample> rival = LargestOtherGroupOf(samples, timing, centre);
  std::vector<BlockSample> agreeing;
  for (const BlockSample& sample : samples) {
    if (AgreesWithCentre(sample, timing, centre)) agreeing.push_back(sample);
  }
  if (static_cast<int32_t>(rival.size()) < kDecisiveSamples ||
      static_cast<double>(rival.size()) < kRivalGroupShare * centre.inliers ||
      CoveredShare(rival) < kWiderGroupCoverage * CoveredShare(agreeing)) {
    return {};
  }
  return rival;
}

std::vector<BlockSample> MovingTogether(const std::vector<BlockSample>& moving) {
  std::vector<BlockSample> together;
  for (const BlockSample& sample : moving) {
    const double toleranceX = std::max(kMovingMotion, kAlikeMotionShare * std::fabs(sample.vx));
    const double toleranceY = std::max(kMovingMotion, kAlikeMotionShare * std::fabs(sample.vy));
    int32_t alike = 0;
    for (const BlockSample& other : moving) {
      if (&other == &sample || other.pair != sample.pair) continue;
      if (std::fabs(other.vx - sample.vx) <= toleranceX && std::fabs(other.vy - sample.vy) <= toleranceY) ++alike;
    }
    if (alike >= kAlikeMovingBlocks) together.push_back(sample);
  }
  return together;
}

StillAgainstMoving CompareStillWithMoving(const std::vector<BlockSample>& samples, FieldTiming timing) {
  StillAgainstMoving result;
  std::vector<BlockSample> moving, still;
  for (const BlockSample& sample : samples) {
    const double top = std::max(std::fabs(sample.vx), std::fabs(sample.vy));
    if (top >= kMovingMotion) moving.push_back(sample);
    if (std::max({top, std::fabs(sample.wx), std::fabs(sample.wy)}) < kStillMotion) still.push_back(sample);
  }
  moving = MovingTogether(moving);
  if (moving.size() < static_cast<size_t>(kMovingBlocksForOverlays) ||
      still.size() < static_cast<size_t>(kMovingBlocksForOverlays)) {
    return result;
  }
  // Blocks on an overlay's edges can seem to move: the moving blocks that
  // disagree with the still ones must be the most of them.
  const RobustCentre stillCentre = SampleCentre(still, timing);
  const CentreTolerance tolerance = ToleranceOf(stillCentre);
  std::vector<BlockSample> disagreeing;
  for (const BlockSample& sample : moving) {
    double x = 0.0, y = 0.0;
    SampleMisalignment(sample, timing, &x, &y);
    if (std::fabs(x - stillCentre.x) > std::max(tolerance.x, kOverlayDisagreement) ||
        std::fabs(y - stillCentre.y) > std::max(tolerance.y, kOverlayDisagreement)) {
      disagreeing.push_back(sample);
    }
  }
  if (disagreeing.size() < static_cast<size_t>(kMovingBlocksForOverlays) || 2 * disagreeing.size() <= moving.size()) {
    return result;
  }
  // Motion measured across a cut or a flash is no motion: the picture must
  // move in most sampled frames.
  const auto frameCount = [](const std::vector<BlockSample>& group) {
    std::vector<int32_t> pairs;
    for (const BlockSample& sample : group) pairs.push_back(sample.pair);
    std::sort(pairs.begin(), pairs.end());
    return std::unique(pairs.begin(), pairs.end()) - pairs.begin();
  };
  if (2 * frameCount(disagreeing) <= frameCount(samples)) return result;
  result.disagree = true;
  // A picture that moves behind overlays spans more of the field than they
  // do; objects that move over a still picture span less.
  if (SpannedArea(disagreeing) >= kMovingPictureArea && CoveredShare(disagreeing) > CoveredShare(still)) {
    result.moving = std::move(disagreeing);
  }
  return result;
}

FieldMisalignment EstimateFieldMisalignment(const std::vector<SampledFramePair>& sampledPairs,
                                            const EstimateSettings& settings) {
  FieldMisalignment result;
  result.timing = settings.expectedTiming;
  std::vector<PairMeasurements> measured = MeasurePairs(sampledPairs, settings);
  // The grid a block coder left shows in single frames; averages blur it.
  std::vector<double> blockiness;
  for (const PairMeasurements& pair : measured) blockiness.push_back(pair.blockiness);
  const double clipBlockiness = Median(blockiness);
  result.blockCoded = clipBlockiness > kCodedBlockiness;
  const AveragedFrames averaged = MeasureStillClipOnAverages(sampledPairs, settings, &measured);
  const std::vector<SampledFramePair>& pairs = averaged.pairs.empty() ? sampledPairs : averaged.pairs;

  std::vector<BlockSample> samples;
  std::vector<BlockSample> stillFrameSamples;  // from frames without a next one
  for (const PairMeasurements& pair : measured) {
    samples.insert(samples.end(), pair.withMotion.begin(), pair.withMotion.end());
    stillFrameSamples.insert(stillFrameSamples.end(), pair.withoutMotion.begin(), pair.withoutMotion.end());
  }
  // Without any motion measurement (single frames, cuts after every sampled
  // frame) the timing cannot separate motion: assume none.
  const bool motionKnown = !samples.empty();
  if (!motionKnown) samples = stillFrameSamples;
  if (samples.empty()) {
    result.message = "no detail to measure: the sampled frames are flat, dark, only straight edges, or do not match";
    return result;
  }

  std::vector<BlockSample> used = motionKnown ? WithoutOverlays(samples) : samples;
  std::vector<int64_t> frameNumbers;
  for (const SampledFramePair& pair : pairs) frameNumbers.push_back(pair.frameNumber);
  const TimingDecision decision = DecideTiming(used, frameNumbers, settings);
  result.timing = decision.timing;
  result.timingMeasured = motionKnown && decision.measured;
  result.timingContradictsExpected =
      result.timingMeasured && !settings.timingGiven && decision.timing != settings.expectedTiming;
  bool stillDisagrees = false, followsMoving = false;
  if (motionKnown && used.size() == samples.size()) {
    StillAgainstMoving comparison = CompareStillWithMoving(used, decision.timing);
    stillDisagrees = comparison.disagree;
    if (!comparison.moving.empty()) {
      used = std::move(comparison.moving);
      followsMoving = true;
    }
  }
  // Film is measured on the frames of one film frame; where none could be
  // told (film given with --timing on too few frames), on every frame.
  bool filmFramesUnknown = false;
  if (decision.timing == FieldTiming::kTelecine) {
    const auto isWhole = [&](const BlockSample& s) {
      return static_cast<size_t>(s.pair) < decision.wholeFilmFrames.size() &&
             decision.wholeFilmFrames[static_cast<size_t>(s.pair)];
    };
    if (std::any_of(used.begin(), used.end(), isWhole)) {
      std::erase_if(used, [&](const BlockSample& s) { return !isWhole(s); });
    } else {
      filmFramesUnknown = true;
    }
  }
  const FieldTiming model = motionKnown ? decision.timing : FieldTiming::kProgressive;

  // The gap between the blocks a coder mixed less and the rest, before the
  // former replace the latter: their own gap, left after, is smaller than
  // the pull they still feel where the pull was large.
  const MixingGap gapBeforeTakingApart = CoderMixingGap(used, model);
  // Taken on every clip: a coder's deblocking can hide its grid, and blocks
  // no coder touched show no such pull.
  const UnpulledCentre unpulled = CentreWithoutCoderPull(used, model);
  bool tookApart = false;
  if (std::vector<BlockSample> apart = BlocksTheCoderLeftApart(used, model); !apart.empty()) {
    used = std::move(apart);
    tookApart = true;
  }
  RobustCentre centre = SampleCentre(used, model);
  bool followsWiderGroup = false;
  if (std::vector<BlockSample> wider = WiderRivalGroup(used, model, centre); !wider.empty()) {
    used = std::move(wider);
    centre = SampleCentre(used, model);
    followsWiderGroup = true;
  }
  // Blocks the coder left apart differ from place to place by the coder's
  // own choices (field or frame transforms per macroblock): there a place
  // apart is what the answer rests on, not a stray.
  if (!tookApart) centre = SampleCentreWithoutStrayPlaces(used, model);
  // Where the blocks show a coder's pull, the answer is where none is left.
  const bool unpull = !followsWiderGroup && (unpulled.validX || unpulled.validY);
  const RobustCentre pulledCentre = centre;
  if (unpull) {
    if (unpulled.validX) centre.x = unpulled.x;
    if (unpulled.validY) centre.y = unpulled.y;
  }
  result.horizontal = centre.x;
  result.vertical = centre.y + 0.5;
  result.horizontalEighths = static_cast<int32_t>(std::lround(8.0 * result.horizontal));
  result.verticalEighths = static_cast<int32_t>(std::lround(8.0 * result.vertical));
  result.measurements = centre.inliers;
  result.steadyPan = motionKnown && IsSteadyPan(used);

  const std::vector<FrameCentre> frames = FrameCentres(used, model, pairs);
  int64_t lastFrame = 0;
  for (const SampledFramePair& pair : sampledPairs)
    lastFrame = std::max(lastFrame, pair.frameNumber + (pair.next.samples ? 1 : 0));
  if (decision.timing != FieldTiming::kTelecine) result.stretches = FindStretches(frames, lastFrame);
  const RobustCentre between = CentreOfFrames(frames);
  const std::vector<int64_t> framesOff = FramesOffTheAnswer(frames, between, centre.x, centre.y);
  const bool framesDisagree =
      result.stretches.size() < 2 && static_cast<int32_t>(framesOff.size()) >= kFewestFramesOff &&
      static_cast<double>(framesOff.size()) >= kFramesOffShare * static_cast<double>(frames.size());

  // Confidence: the standard error from the blocks' scatter and from the
  // frames' (blocks of one frame share its errors), against the distance to
  // the next rounding boundary; enough agreeing measurements from enough
  // frames; and a ceiling where the answer rests on an assumption.
  const double n = std::max(1, centre.inliers);
  // Scatter shrinks with every frame added, a coder's pull and aliasing
  // shared by all frames do not: the standard error counts the measurements
  // of at most kIndependentFrames frames.
  const double frameShare =
      frames.empty() ? 1.0 : std::min(1.0, kIndependentFrames / static_cast<double>(frames.size()));
  double errorX = 8.0 * centre.spreadX / std::sqrt(std::max(1.0, n * frameShare));
  double errorY = 8.0 * centre.spreadY / std::sqrt(std::max(1.0, n * frameShare));
  if (frames.size() >= 2) {
    const double count = std::min(static_cast<double>(frames.size()), kIndependentFrames);
    errorX = std::max(errorX, 8.0 * between.spreadX / std::sqrt(count));
    errorY = std::max(errorY, 8.0 * between.spreadY / std::sqrt(count));
  }
  // The same answer from the smoothed level: a gap between the two is a bias
  // no scatter shows.
  std::vector<BlockSample> coarse;
  for (const BlockSample& sample : used) coarse.push_back(CoarseSample(sample));
  const RobustCentre coarseCentre = SampleCentre(coarse, model);
  // (Both levels feel the coder's pull: the gap is the one before it was
  // taken out.)
  errorX += 8.0 * std::fabs(coarseCentre.x - pulledCentre.x);
  errorY += 8.0 * std::fabs(coarseCentre.y - pulledCentre.y);
  // Blocks a coder mixed less measuring another answer than the rest: a pull
  // towards coincidence that no scatter shows, and that the blocks left
  // apart feel too.
  MixingGap mixing = CoderMixingGap(used, model);
  if (tookApart) {
    mixing.x = std::max(std::fabs(mixing.x), std::fabs(gapBeforeTakingApart.x));
    mixing.y = std::max(std::fabs(mixing.y), std::fabs(gapBeforeTakingApart.y));
  }
  errorX += kMixingGapWeight * 8.0 * std::fabs(mixing.x);
  errorY += kMixingGapWeight * 8.0 * std::fabs(mixing.y);
  if (unpull) {
    // The intercept lies beyond the blocks measured: its own error counts.
    if (unpulled.validX) errorX += 8.0 * unpulled.errorX;
    if (unpulled.validY) errorY += 8.0 * unpulled.errorY;
  }
  // Edges of a block coder's grid pull towards whole grid steps by an amount
  // no scatter shows.
  const double gridError = kBlockinessEighths * std::clamp(clipBlockiness - kUncodedBlockiness, 0.0, 1.0);
  errorX += gridError;
  errorY += gridError;
  double confidence =
      RoundingConfidence(8.0 * result.horizontal, errorX) * RoundingConfidence(8.0 * result.vertical, errorY);
  confidence *= std::min(1.0, n / kFullMeasurements);
  confidence *= std::min(1.0, static_cast<double>(frames.size()) / kFullFrames);
  confidence *= std::min(1.0, (n / static_cast<double>(used.size())) / kFullAgreeingShare);
  if (static_cast<int32_t>(samples.size()) < kFewestMeasurements) {
    confidence = std::min(confidence, 0.05 * static_cast<double>(samples.size()));
    result.message = "too little detail to measure reliably";
  }

  if (decision.undecidable) {
    // Would another timing give another answer?
    for (FieldTiming other : {FieldTiming::kTopFirst, FieldTiming::kBottomFirst, FieldTiming::kProgressive}) {
      const RobustCentre alternative = SampleCentre(used, other);
      if (std::lround(8.0 * alternative.x) != result.horizontalEighths ||
          std::lround(8.0 * (alternative.y + 0.5)) != result.verticalEighths) {
        result.answerRestsOnTiming = true;
      }
    }
  }
  const double offHalfLine = std::fabs((result.vertical - 0.5) - std::round(result.vertical - 0.5));
  if (decision.filmOrderContradicted && !filmFramesUnknown) {
    confidence = std::min(confidence, kAssumedCeiling);
    result.message =
        "the film frames that look whole sit off the others against the stream's field order; the "
        "answer follows the larger group";
  } else if (filmFramesUnknown) {
    confidence = std::min(confidence, kAssumedCeiling);
    result.message = "the frames of one film frame could not be told from those mixing two; measured on every frame";
  } else if (!motionKnown) {
    confidence = std::min(confidence, 0.4);
    result.message = "no consecutive frames to separate motion from misalignment; assumed no motion";
  } else if (result.stretches.size() >= 2) {
    confidence = std::min(confidence, kAssumedCeiling);
    result.message = "the misalignment changes over the clip; no one setting fits all of it";
  } else if (framesDisagree) {
    confidence = std::min(confidence, kAssumedCeiling);
    result.message = FramesOffNote(framesOff, frames.size());
  } else if (stillDisagrees) {
    confidence = std::min(confidence, kAssumedCeiling);
    result.message = followsMoving ? "still parts of the picture (overlays?) disagree with the moving picture; the "
                                     "answer follows the moving picture"
                                   : "moving parts of the picture disagree with the still ones; the answer follows "
                                     "the still ones";
  } else if (followsWiderGroup) {
    confidence = std::min(confidence, kAssumedCeiling);
    result.message =
        "parts of the picture agree on another misalignment (an overlay, an inset or a second "
        "picture?); the answer follows the part that covers more of the picture";
  } else if (AgreeingArea(samples, model, centre) < kSmallestAgreeingArea) {
    // Blocks left out of the answer count where they agree with it: a still
    // picture behind moving objects shares their misalignment.
    confidence = std::min(confidence, kAssumedCeiling);
    result.message = "the answer rests on a small part of the picture (a logo, an inset or a caption?)";
  } else if (const int32_t other = LargestOtherGroup(used, model, centre);
             other >= kDecisiveSamples && other >= kRivalGroupShare * centre.inliers) {
    confidence = std::min(confidence, kAssumedCeiling);
    result.message =
        "parts of the picture agree on another misalignment (an overlay, an inset or a second "
        "picture?); the answer follows the larger part";
  } else if (result.answerRestsOnTiming) {
    confidence = std::min(confidence, kAssumedCeiling);
    result.message = std::string(result.steadyPan ? "the motion is one steady pan, which fits every field timing"
                                                  : "the motion does not tell the field timings apart") +
                     "; assumed " + FieldTimingName(result.timing);
  }
  if (result.message.empty() && offHalfLine < kSamePictureTolerance && FieldsAtOneInstant(used, model)) {
    confidence = std::min(confidence, kAssumedCeiling);
    result.message =
        "the two fields show the same picture one row apart, which a half-line misalignment gives "
        "and so do line-doubled pictures and graphics on whole row pairs";
  }
  // Fields that show one picture, as progressive video and the whole film
  // frames of telecined film do, with nothing misaligned, in a stream
  // declared interlaced: a coder told the video is interlaced still codes
  // much of it as whole frames, and where it quantizes hard it merges the
  // fields, a small misalignment with them. What it leaves cannot be told
  // from fields that never were apart.
  const bool declaredInterlaced =
      settings.expectedTiming == FieldTiming::kTopFirst || settings.expectedTiming == FieldTiming::kBottomFirst;
  const bool onePicture = decision.timing == FieldTiming::kProgressive || decision.timing == FieldTiming::kTelecine;
  if (result.message.empty() && onePicture && declaredInterlaced && result.horizontalEighths == 0 &&
      result.verticalEighths == 0) {
    confidence = std::min(confidence, kAssumedCeiling);
    result.message = decision.timing == FieldTiming::kProgressive
                         ? "the fields show one picture, as progressive video does, though the stream says "
                           "interlaced: nothing may be misaligned, or a lossy coder may have merged misaligned fields"
                         : "the fields of whole film frames show one picture: nothing may be misaligned, or a lossy "
                           "coder may have merged misaligned fields";
  }
  if (confidence < 0.5 && result.message.empty()) {
    result.message = "the measurements disagree; the answer may be off";
  }
  result.confidence = std::clamp(confidence, 0.0, 1.0);
  // Frames off the answer leave the timing measured on the rest only.
  result.timingContradictsExpected =
      result.timingContradictsExpected && result.confidence >= kContradictionConfidence && !framesDisagree;
  return result;
}
