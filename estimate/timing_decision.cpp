#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "estimate/estimate_internal.h"
#include "estimate/estimate_tuning.h"

using namespace estimate_tuning;

namespace {

struct Candidate {
  FieldTiming timing = FieldTiming::kTopFirst;
  int32_t agreeing = 0;
};

// A frame mixing two film frames holds the later one in the field shown
// second: with the top field first, its bottom field sits off the whole
// frames' centre by the film's motion, forward; with the bottom field first,
// backward. The film's motion is the larger of a block's two field motions
// (one of them is nothing where the next frame repeats a field). Returns
// whether the mixed frames' samples sit forward.
bool MixedFramesLeadForward(const std::vector<BlockSample>& samples, const std::vector<bool>& wholeFrames,
                            double wholeX, double wholeY) {
  double along = 0.0;
  for (const BlockSample& sample : samples) {
    if (wholeFrames[static_cast<size_t>(sample.pair)] || !sample.hasMotion) continue;
    const bool bottomLarger =
        sample.hasBottomMotion && std::hypot(sample.wx, sample.wy) > std::hypot(sample.vx, sample.vy);
    const double fx = bottomLarger ? sample.wx : sample.vx;
    const double fy = bottomLarger ? sample.wy : sample.vy;
    along += (sample.ax - wholeX) * fx + (sample.ay - wholeY) * fy;
  }
  return along >= 0.0;
}

// The samples of telecined film as progressive frames: those of the frames
// whose two fields show one film frame agree on the misalignment, those of
// the frames mixing two film frames each sit off by the film's motion.
// Finds the largest group of frames whose centres agree and marks them
// (with the field order's help where the groups are nearly even, see below);
// returns the samples the film explains, or 0 when the frames do not split
// that way. `orderContradicted` tells that the larger group sits off the
// other against the field order.
int32_t WholeFilmFrameSamples(const std::vector<BlockSample>& samples, const std::vector<int64_t>& frameNumbers,
                              double tolerance, bool topFieldFirst, std::vector<bool>* wholeFrames,
                              bool* orderContradicted) {
  *orderContradicted = false;
  const int32_t pairCount = static_cast<int32_t>(frameNumbers.size());
  wholeFrames->assign(static_cast<size_t>(pairCount), false);
  std::vector<std::vector<double>> xs(static_cast<size_t>(pairCount)), ys(static_cast<size_t>(pairCount));
  for (const BlockSample& sample : samples) {
    xs[static_cast<size_t>(sample.pair)].push_back(sample.ax);
    ys[static_cast<size_t>(sample.pair)].push_back(sample.ay);
  }
  // Each frame's own centre is a candidate for the film frames' common one.
  double bestX = 0.0, bestY = 0.0;
  int32_t bestCount = -1;
  int32_t framesMeasured = 0;
  for (int32_t pair = 0; pair < pairCount; ++pair) {
    if (xs[static_cast<size_t>(pair)].size() < 3) continue;
    ++framesMeasured;
    const RobustCentre own = Centre(xs[static_cast<size_t>(pair)], ys[static_cast<size_t>(pair)]);
    const int32_t count = SamplesNear(samples, FieldTiming::kProgressive, own.x, own.y, tolerance);
    if (count > bestCount) {
      bestCount = count;
      bestX = own.x;
      bestY = own.y;
    }
  }
  if (framesMeasured < 5 || bestCount <= 0) return 0;
  int32_t whole = 0, mixed = 0, agreeing = 0, mixedSamples = 0;
  // Pulldown mixes film frames in two neighbouring frames of every five: the
  // frames of each cadence phase (frame number mod 5), whole and mixed.
  int32_t wholePhase[5] = {}, mixedPhase[5] = {};
  for (int32_t pair = 0; pair < pairCount; ++pair) {
    const std::vector<double>& px = xs[static_cast<size_t>(pair)];
    if (px.size() < 3) continue;
    int32_t near = 0;
    for (size_t i = 0; i < px.size(); ++i) {
      if (std::fabs(px[i] - bestX) <= tolerance && std::fabs(ys[static_cast<size_t>(pair)][i] - bestY) <= tolerance) {
        ++near;
      }
    }
    const RobustCentre own = Centre(px, ys[static_cast<size_t>(pair)]);
    if (std::fabs(own.x - bestX) <= tolerance && std::fabs(own.y - bestY) <= tolerance) {
      (*wholeFrames)[static_cast<size_t>(pair)] = true;
      ++whole;
      agreeing += near;
      ++wholePhase[frameNumbers[static_cast<size_t>(pair)] % 5];
    } else {
      ++mixed;
      mixedSamples += static_cast<int32_t>(px.size());
      ++mixedPhase[frameNumbers[static_cast<size_t>(pair)] % 5];
    }
  }
  double mixedShare = static_cast<double>(mixed) / (whole + mixed);
  if (mixedShare < kFewestMixedFrames || mixedShare > kMostMixedFrames) return 0;
  // Whole frames are the majority only where the sampled frames cover the
  // cadence evenly; the field order tells the groups apart as well. Where
  // the two cues disagree on groups of nearly equal size, the field order
  // decides; otherwise the disagreement is reported.
  if (MixedFramesLeadForward(samples, *wholeFrames, bestX, bestY) != topFieldFirst) {
    if (mixedShare < kEvenFilmGroups) {
      *orderContradicted = true;
    } else {
      std::vector<double> mx, my;
      for (const BlockSample& sample : samples) {
        if ((*wholeFrames)[static_cast<size_t>(sample.pair)]) continue;
        mx.push_back(sample.ax);
        my.push_back(sample.ay);
      }
      const RobustCentre other = Centre(mx, my);
      bestX = other.x;
      bestY = other.y;
      agreeing = 0;
      mixedSamples = 0;
      std::swap(whole, mixed);
      std::swap(wholePhase, mixedPhase);
      for (int32_t pair = 0; pair < pairCount; ++pair) {
        const std::vector<double>& px = xs[static_cast<size_t>(pair)];
        if (px.size() < 3) continue;
        const bool nowWhole = !(*wholeFrames)[static_cast<size_t>(pair)];
        (*wholeFrames)[static_cast<size_t>(pair)] = nowWhole;
        if (!nowWhole) {
          mixedSamples += static_cast<int32_t>(px.size());
          continue;
        }
        for (size_t i = 0; i < px.size(); ++i) {
          if (std::fabs(px[i] - bestX) <= tolerance &&
              std::fabs(ys[static_cast<size_t>(pair)][i] - bestY) <= tolerance) {
            ++agreeing;
          }
        }
      }
      mixedShare = static_cast<double>(mixed) / (whole + mixed);
    }
  }
  // Mixed frames in the same one or two neighbouring phases follow the
  // cadence: the film explains them too. Each phase goes by the most of its
  // frames. A frame of a mixing phase may look whole, where the film hardly
  // moved between the two frames it mixes (a shake turning); a frame of a
  // whole phase may look mixed, where its measurement lands just outside
  // the tolerance or its next frame lies across a cut (one such frame, or a
  // tenth of the frames measured). More frames out of cadence are no film.
  bool mixing[5] = {};
  int32_t mixedPhases = 0, outOfCadence = 0;
  for (int32_t phase = 0; phase < 5; ++phase) {
    mixing[phase] = mixedPhase[phase] > 0 && mixedPhase[phase] >= wholePhase[phase];
    mixedPhases += mixing[phase];
    if (!mixing[phase]) outOfCadence += mixedPhase[phase];
  }
  bool neighbouring = false;
  for (int32_t phase = 0; phase < 5; ++phase) neighbouring = neighbouring || (mixing[phase] && mixing[(phase + 1) % 5]);
  const int32_t outOfCadenceAllowed =
      std::max(1, static_cast<int32_t>(kMixedFramesOutOfCadence * static_cast<double>(whole + mixed)));
  if (outOfCadence > outOfCadenceAllowed || mixedPhases == 0 || mixedPhases > 2 ||
      (mixedPhases == 2 && !neighbouring)) {
    return 0;
  }
  return agreeing + mixedSamples;
}

// The median over frames of the samples' robust scatter within a frame,
// under `timing`. Where every block of a frame moves alike, each timing moves
// the frame's samples alike and the scatter is the measurements' noise
// (with the motion's own noise added under the interlaced timings). Where
// the motion varies within a frame (a zoom, moving objects), a wrong timing
// leaves each block's share of its motion in the scatter: on a zoom the raw
// measurements scattered by 1.1 pixel, so that every sample agreed with
// every other under two timings and the right one could not win.
double WithinFrameScatter(const std::vector<BlockSample>& samples, size_t pairCount, FieldTiming timing) {
  std::vector<std::vector<double>> xs(pairCount), ys(pairCount);
  for (const BlockSample& sample : samples) {
    double x = 0.0, y = 0.0;
    SampleMisalignment(sample, timing, &x, &y);
    xs[static_cast<size_t>(sample.pair)].push_back(x);
    ys[static_cast<size_t>(sample.pair)].push_back(y);
  }
  std::vector<double> scatters;
  for (size_t pair = 0; pair < pairCount; ++pair) {
    if (xs[pair].size() < 3) continue;
    const RobustCentre centre = Centre(xs[pair], ys[pair]);
    scatters.push_back(std::max(centre.spreadX, centre.spreadY));
  }
  return Median(scatters);
}

// Objects moving over a still picture: the picture's blocks agree under every
// timing and outnumber the objects', so that counts over all blocks are not
// decisive however clearly the objects tell the timings apart. Each timing is
// then judged by how many of the clearly moving blocks it brings to the
// misalignment of the slow ones (whose own small motion it takes out too).
// Returns the timing that brings decisively more, or nothing where the slow
// blocks are not the larger part, too few blocks move, or no timing wins.
std::optional<FieldTiming> TimingOfObjectsOverStillPicture(const std::vector<BlockSample>& samples, double tolerance) {
  std::vector<BlockSample> slow, moving;
  for (const BlockSample& sample : samples) {
    if (!sample.hasMotion) continue;
    const double fastest =
        std::max({std::fabs(sample.vx), std::fabs(sample.vy), sample.hasBottomMotion ? std::fabs(sample.wx) : 0.0,
                  sample.hasBottomMotion ? std::fabs(sample.wy) : 0.0});
    const double meanX = sample.hasBottomMotion ? 0.5 * (sample.vx + sample.wx) : sample.vx;
    const double meanY = sample.hasBottomMotion ? 0.5 * (sample.vy + sample.wy) : sample.vy;
    // Half the motion parts the interlaced timings from the progressive one.
    if (fastest < kMovingMotion) {
      slow.push_back(sample);
    } else if (0.5 * std::hypot(meanX, meanY) >= kObjectTimingSeparation * tolerance) {
      moving.push_back(sample);
    }
  }
  if (moving.size() < static_cast<size_t>(kMovingBlocksForOverlays) || slow.size() < moving.size()) {
    return std::nullopt;
  }
  int32_t best = -1, second = -1;
  FieldTiming bestTiming = FieldTiming::kProgressive;
  RobustCentre picture;
  for (FieldTiming timing : {FieldTiming::kTopFirst, FieldTiming::kBottomFirst, FieldTiming::kProgressive}) {
    const RobustCentre centre = SampleCentre(slow, timing);
    const int32_t near = SamplesNear(moving, timing, centre.x, centre.y, tolerance);
    if (near > best) {
      second = best;
      best = near;
      bestTiming = timing;
      picture = centre;
    } else {
      second = std::max(second, near);
    }
  }
  const int32_t margin = std::max(
      kDecisiveSamples, static_cast<int32_t>(std::lround(kDecisiveShare * static_cast<double>(moving.size()))));
  if (best - second < margin) return std::nullopt;
  // Telecined film: its whole frames are progressive ones, its mixed frames
  // (two of every five) move the objects off under every timing. A timing
  // the objects tell fails in fewer frames than film mixes at the least
  // (kFewestMixedFrames).
  std::map<int32_t, std::pair<int32_t, int32_t>> nearInFrame;  // near, moving
  for (const BlockSample& sample : moving) {
    double x = 0.0, y = 0.0;
    SampleMisalignment(sample, bestTiming, &x, &y);
    auto& [near, all] = nearInFrame[sample.pair];
    near += std::fabs(x - picture.x) <= tolerance && std::fabs(y - picture.y) <= tolerance;
    ++all;
  }
  int32_t frames = 0, framesOff = 0;
  for (const auto& [pair, counts] : nearInFrame) {
    if (counts.second < 2) continue;
    ++frames;
    framesOff += 2 * counts.first < counts.second;
  }
  if (static_cast<double>(framesOff) >= kFewestMixedFrames * static_cast<double>(frames)) return std::nullopt;
  return bestTiming;
}

}  // namespace

bool MotionVariesBeyondNoise(const std::vector<BlockSample>& samples) {
  std::vector<double> vx, vy, noiseX, noiseY;
  for (const BlockSample& sample : samples) {
    if (!sample.hasMotion || !sample.hasBottomMotion) continue;
    vx.push_back(sample.vx);
    vy.push_back(sample.vy);
    noiseX.push_back((sample.vx - sample.wx) / std::sqrt(2.0));
    noiseY.push_back((sample.vy - sample.wy) / std::sqrt(2.0));
  }
  if (vx.size() < static_cast<size_t>(kFewestMeasurements)) return true;
  const auto middleRange = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() * 9 / 10] - values[values.size() / 10];
  };
  const auto varies = [&](std::vector<double>& motion, std::vector<double>& noise) {
    return middleRange(motion) > kMotionVariationOverNoise * middleRange(noise) + kLeastMotionVariation;
  };
  return varies(vx, noiseX) || varies(vy, noiseY);
}

TimingDecision DecideTiming(const std::vector<BlockSample>& samples, const std::vector<int64_t>& frameNumbers,
                            const EstimateSettings& settings) {
  TimingDecision decision;
  decision.timing = settings.expectedTiming;
  // Samples agree within a tolerance that grows with the measurements' own
  // noise: their scatter within each frame. Film is looked for on the raw
  // measurements' scatter, since its whole frames are progressive frames and
  // no field timing takes the film's motion out of its mixed ones; where the
  // frames split as film does, every timing is compared on that scatter.
  // Elsewhere the timings are compared on the scatter of the timing that
  // leaves the least (see WithinFrameScatter).
  const auto toleranceFor = [](double scatter) { return std::max(kAgreement, kAgreementOverScatter * scatter); };
  double scatter = WithinFrameScatter(samples, frameNumbers.size(), FieldTiming::kProgressive);
  std::vector<bool> wholeFrames;
  bool filmOrderContradicted = false;
  const int32_t filmAgreeing =
      WholeFilmFrameSamples(samples, frameNumbers, toleranceFor(scatter),
                            settings.expectedTiming != FieldTiming::kBottomFirst, &wholeFrames, &filmOrderContradicted);
  if (filmAgreeing == 0) {
    for (FieldTiming timing : {FieldTiming::kTopFirst, FieldTiming::kBottomFirst}) {
      scatter = std::min(scatter, WithinFrameScatter(samples, frameNumbers.size(), timing));
    }
  }
  const double tolerance = toleranceFor(scatter);
  if (settings.timingGiven) {
    if (decision.timing == FieldTiming::kTelecine) {
      decision.wholeFilmFrames = wholeFrames;
      decision.filmOrderContradicted = filmOrderContradicted;
    }
    return decision;
  }
  bool anyMotion = false;
  for (const BlockSample& sample : samples) anyMotion = anyMotion || sample.hasMotion;
  if (!anyMotion) return decision;

  std::vector<Candidate> candidates;
  for (FieldTiming timing : {FieldTiming::kTopFirst, FieldTiming::kBottomFirst, FieldTiming::kProgressive}) {
    const RobustCentre centre = SampleCentre(samples, timing);
    candidates.push_back({timing, SamplesNear(samples, timing, centre.x, centre.y, tolerance)});
  }
  // Film stands in for progressive frames when whole frames, in the share
  // pulldown mixes, disagree with the rest while the others agree.
  if (filmAgreeing > 0 && filmAgreeing + kDecisiveSamples >= candidates[2].agreeing) {
    candidates[2] = {FieldTiming::kTelecine, filmAgreeing};
  }
  // Progressive frames and film share the last place.
  const Candidate* expected = &candidates[settings.expectedTiming == FieldTiming::kTopFirst      ? 0
                                          : settings.expectedTiming == FieldTiming::kBottomFirst ? 1
                                                                                                 : 2];
  const int32_t margin = std::max(
      kDecisiveSamples, static_cast<int32_t>(std::lround(kDecisiveShare * static_cast<double>(samples.size()))));
  Candidate best = *std::max_element(candidates.begin(), candidates.end(),
                                     [](const Candidate& a, const Candidate& b) { return a.agreeing < b.agreeing; });
  // Another timing wins by the margin, and by more than chance gives where
  // samples are few (see kDecisiveDeviations).
  const auto decisive = [&](const Candidate& winner, const Candidate& other) {
    const int32_t difference = winner.agreeing - other.agreeing;
    return difference >= margin &&
           difference >= kDecisiveDeviations * std::sqrt(static_cast<double>(winner.agreeing + other.agreeing));
  };
  // The expected timing holds unless another is decisively better and the
  // motion varies enough to tell the timings apart: where it does not, the
  // counts differ by noise alone, and the timing that leaves the noisy
  // motion out (progressive) gains most. Film is told by its cadence.
  const bool motionTells = best.timing == FieldTiming::kTelecine || MotionVariesBeyondNoise(samples);
  // Film is told by its cadence, never by objects.
  const std::optional<FieldTiming> objectsTell = candidates[2].timing == FieldTiming::kTelecine
                                                     ? std::nullopt
                                                     : TimingOfObjectsOverStillPicture(samples, tolerance);
  if (!decisive(best, *expected) || !motionTells) {
    best = *expected;
    if (objectsTell) {
      best = *std::find_if(candidates.begin(), candidates.end(),
                           [&](const Candidate& c) { return c.timing == *objectsTell; });
    }
  }
  decision.timing = best.timing;
  decision.measured = true;
  bool allClose = true;
  for (const Candidate& other : candidates) {
    if (other.timing == best.timing) continue;
    if (!decisive(best, other)) decision.measured = false;
    if (std::abs(best.agreeing - other.agreeing) >= margin) allClose = false;
  }
  decision.undecidable = allClose || !motionTells;
  if (!motionTells) decision.measured = false;
  if (objectsTell && *objectsTell == best.timing) {
    decision.undecidable = false;
    decision.measured = true;
  }
  if (decision.timing == FieldTiming::kTelecine) {
    decision.wholeFilmFrames = wholeFrames;
    decision.filmOrderContradicted = filmOrderContradicted;
  }
  return decision;
}
