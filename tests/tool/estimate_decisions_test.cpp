// The estimator's decisions on measurements made by hand: which field timing
// the samples show (and when the stream's tag must decide), telecined film,
// overlays over a moving picture, blocks a coder mixed, the noise measure
// that keeps flat blocks out, and the bars left out of the fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "estimate/estimate_internal.h"

namespace {

constexpr double kMisalignX = 0.3;
constexpr double kMisalignY = -0.2;

// Blocks of `pairs` sampled frames under a timing, the motion of frame k
// given by `speed(k)` (the same over the frame's four fields), with a little
// measurement noise.
template <typename Speed>
std::vector<BlockSample> SamplesUnder(FieldTiming timing, int32_t pairs, Speed speed) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 0.02);
  const double tau = timing == FieldTiming::kTopFirst ? 0.5 : timing == FieldTiming::kBottomFirst ? -0.5 : 0.0;
  std::vector<BlockSample> samples;
  for (int32_t pair = 0; pair < pairs; ++pair) {
    const double vx = speed(pair), vy = 0.4 * speed(pair);
    for (int32_t block = 0; block < 30; ++block) {
      BlockSample s;
      s.pair = pair;
      s.vx = s.wx = vx + noise(random);
      s.vy = s.wy = vy + noise(random);
      s.ax = kMisalignX + tau * vx + noise(random);
      s.ay = kMisalignY + tau * vy + noise(random);
      s.hasMotion = s.hasBottomMotion = true;
      samples.push_back(s);
    }
  }
  return samples;
}

double Varying(int32_t pair) { return 3.0 * std::sin(0.9 * pair); }

// A block of frame `pair` moving by (vx, vy) under the timing whose share of
// the motion is tau, with its own noise on each field's motion and on the
// fields' displacement.
BlockSample NoisyBlock(int32_t pair, double vx, double vy, double tau, std::mt19937& random,
                       std::normal_distribution<double>& motionNoise,
                       std::normal_distribution<double>& misalignmentNoise) {
  BlockSample s;
  s.pair = pair;
  s.vx = vx + motionNoise(random);
  s.wx = vx + motionNoise(random);
  s.vy = vy + motionNoise(random);
  s.wy = vy + motionNoise(random);
  s.ax = kMisalignX + tau * vx + misalignmentNoise(random);
  s.ay = kMisalignY + tau * vy + misalignmentNoise(random);
  s.hasMotion = s.hasBottomMotion = true;
  return s;
}

// Sampled pairs at frames 0, 3, 5, 8, ... as the command spreads them.
std::vector<int64_t> FrameNumbers(int32_t pairs) {
  std::vector<int64_t> numbers;
  for (int32_t pair = 0; pair < pairs; ++pair) numbers.push_back(pair * 5 / 2);
  return numbers;
}
double Steady(int32_t) { return 2.5; }

TEST(EstimateTiming, TheTagHoldsUnlessTheClipDecisivelyShowsAnother) {
  const struct {
    const char* name;
    FieldTiming truth;
    bool varying;
    FieldTiming tag;
    bool given;
    FieldTiming decided;
    bool measured;
    bool undecidable;
  } cases[] = {
      {"bottom first tagged top first", FieldTiming::kBottomFirst, true, FieldTiming::kTopFirst, false,
       FieldTiming::kBottomFirst, true, false},
      {"top first tagged bottom first", FieldTiming::kTopFirst, true, FieldTiming::kBottomFirst, false,
       FieldTiming::kTopFirst, true, false},
      {"progressive tagged top first", FieldTiming::kProgressive, true, FieldTiming::kTopFirst, false,
       FieldTiming::kProgressive, true, false},
      {"top first as tagged", FieldTiming::kTopFirst, true, FieldTiming::kTopFirst, false, FieldTiming::kTopFirst, true,
       false},
      {"steady pan: the tag decides", FieldTiming::kTopFirst, false, FieldTiming::kBottomFirst, false,
       FieldTiming::kBottomFirst, false, true},
      {"steady pan, progressive tag", FieldTiming::kBottomFirst, false, FieldTiming::kProgressive, false,
       FieldTiming::kProgressive, false, true},
      {"a given timing is not measured", FieldTiming::kTopFirst, true, FieldTiming::kBottomFirst, true,
       FieldTiming::kBottomFirst, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BlockSample> samples =
        c.varying ? SamplesUnder(c.truth, 12, Varying) : SamplesUnder(c.truth, 12, Steady);
    EstimateSettings settings;
    settings.expectedTiming = c.tag;
    settings.timingGiven = c.given;
    const TimingDecision decision = DecideTiming(samples, FrameNumbers(12), settings);
    EXPECT_EQ(decision.timing, c.decided);
    EXPECT_EQ(decision.measured, c.measured);
    EXPECT_EQ(decision.undecidable, c.undecidable);
    if (decision.timing == c.truth) {
      const RobustCentre centre = SampleCentre(samples, decision.timing);
      EXPECT_NEAR(centre.x, kMisalignX, 0.02);
      EXPECT_NEAR(centre.y, kMisalignY, 0.02);
    }
  }
}

TEST(EstimateTiming, BlocksAcrossAStillEdgeDoNotOutvoteTheTag) {
  // A steady pan, bottom field first as tagged, with a still inset: the
  // blocks lying across the inset's upper edge measure the pan's horizontal
  // motion but only part of its vertical one, in the fields' displacement
  // and in the motion alike. One block in six per frame of that kind agrees
  // with the pan under the other field order by chance; it shows nothing
  // about the timing.
  std::vector<BlockSample> samples = SamplesUnder(FieldTiming::kBottomFirst, 12, Steady);
  const double vx = Steady(0), vy = 0.4 * Steady(0), pulled = 0.4;
  for (int32_t pair = 0; pair < 12; ++pair) {
    for (int32_t block = 0; block < 6; ++block) {
      const double jitter = 0.005 * (block - 3);
      BlockSample s;
      s.pair = pair;
      s.vx = s.wx = vx + jitter;
      s.vy = s.wy = pulled * vy - jitter;
      s.ax = kMisalignX - 0.5 * vx + jitter;
      s.ay = kMisalignY - vy + 0.5 * pulled * vy + jitter;
      s.hasMotion = s.hasBottomMotion = true;
      samples.push_back(s);
    }
  }
  EstimateSettings settings;
  settings.expectedTiming = FieldTiming::kBottomFirst;
  const TimingDecision decision = DecideTiming(samples, FrameNumbers(12), settings);
  EXPECT_EQ(decision.timing, FieldTiming::kBottomFirst);
  EXPECT_FALSE(decision.measured);
}

TEST(EstimateTiming, NoisyMotionAloneDoesNotOutvoteTheTag) {
  // Each block's top and bottom field motions measured with their own noise,
  // as on a noisy or coded picture. Progressive leaves the motion out of the
  // misalignment, so its samples scatter least and agree most: on a steady
  // pan that is all the counts show, and the tag holds. Where the speed
  // changes from frame to frame, the wrong tag still gives way.
  const auto noisySamples = [](FieldTiming timing, bool varying) {
    std::mt19937 random(11);
    std::normal_distribution<double> motionNoise(0.0, 0.25), misalignmentNoise(0.0, 0.08);
    const double tau = timing == FieldTiming::kTopFirst ? 0.5 : -0.5;
    std::vector<BlockSample> samples;
    for (int32_t pair = 0; pair < 12; ++pair) {
      const double vx = varying ? Varying(pair) : -2.6, vy = 0.2 * vx;
      for (int32_t block = 0; block < 14; ++block) {
        samples.push_back(NoisyBlock(pair, vx, vy, tau, random, motionNoise, misalignmentNoise));
      }
    }
    return samples;
  };
  const struct {
    const char* name;
    bool varying;
    FieldTiming tag;
    bool measured;
  } cases[] = {
      {"steady pan as tagged", false, FieldTiming::kBottomFirst, false},
      {"changing speed, tagged top first", true, FieldTiming::kTopFirst, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BlockSample> samples = noisySamples(FieldTiming::kBottomFirst, c.varying);
    EstimateSettings settings;
    settings.expectedTiming = c.tag;
    const TimingDecision decision = DecideTiming(samples, FrameNumbers(12), settings);
    EXPECT_EQ(decision.timing, FieldTiming::kBottomFirst);
    EXPECT_EQ(decision.measured, c.measured);
  }
}

TEST(EstimateTiming, FewNoisySamplesDoNotOutvoteTheTag) {
  // Three blocks in each of 12 frames of a noisy, faint picture whose speed
  // changes a little: another timing's count beats the true tag's by the
  // margin now and then by chance alone, but not by what chance gives so few
  // samples. The same blocks measured cleanly still show their timing
  // against a wrong tag.
  const auto fewSamples = [](uint32_t seed, double noise) {
    std::mt19937 random(seed);
    std::normal_distribution<double> motionNoise(0.0, 1.5 * noise), misalignmentNoise(0.0, noise);
    std::vector<BlockSample> samples;
    for (int32_t pair = 0; pair < 12; ++pair) {
      const double vx = -2.0 + 0.8 * std::sin(0.9 * pair), vy = 0.3 * vx;
      for (int32_t block = 0; block < 3; ++block) {
        samples.push_back(NoisyBlock(pair, vx, vy, -0.5, random, motionNoise, misalignmentNoise));
      }
    }
    return samples;
  };
  int32_t outvoted = 0;
  for (uint32_t seed = 0; seed < 40; ++seed) {
    EstimateSettings settings;
    settings.expectedTiming = FieldTiming::kBottomFirst;
    outvoted += DecideTiming(fewSamples(seed, 0.2), FrameNumbers(12), settings).timing != FieldTiming::kBottomFirst;
  }
  EXPECT_EQ(outvoted, 0);
  EstimateSettings wrongTag;
  wrongTag.expectedTiming = FieldTiming::kTopFirst;
  const TimingDecision clean = DecideTiming(fewSamples(1, 0.01), FrameNumbers(12), wrongTag);
  EXPECT_EQ(clean.timing, FieldTiming::kBottomFirst);
  EXPECT_TRUE(clean.measured);
}

TEST(EstimateTiming, AZoomShowsItsFieldOrderAgainstTheTag) {
  // A steady zoom, bottom field first, in a stream read as top field first:
  // each block moves by its distance from the centre, the same in every
  // frame. Under the wrong timings every block keeps its own share of that
  // motion, so the blocks of one frame scatter by a pixel and more; only
  // the right timing brings them together.
  const auto zoomSamples = [](FieldTiming timing) {
    std::mt19937 random(5);
    std::normal_distribution<double> motionNoise(0.0, 0.03), misalignmentNoise(0.0, 0.15);
    const double tau = timing == FieldTiming::kTopFirst ? 0.5 : -0.5;
    std::vector<BlockSample> samples;
    for (int32_t pair = 0; pair < 12; ++pair) {
      for (int32_t block = 0; block < 40; ++block) {
        const double fromCentreX = (block % 8 - 3.5) / 3.5, fromCentreY = (block / 8 - 2.0) / 2.0;
        samples.push_back(
            NoisyBlock(pair, 2.7 * fromCentreX, 1.8 * fromCentreY, tau, random, motionNoise, misalignmentNoise));
      }
    }
    return samples;
  };
  for (FieldTiming truth : {FieldTiming::kBottomFirst, FieldTiming::kTopFirst}) {
    SCOPED_TRACE(FieldTimingName(truth));
    const std::vector<BlockSample> samples = zoomSamples(truth);
    EstimateSettings settings;
    settings.expectedTiming = truth == FieldTiming::kBottomFirst ? FieldTiming::kTopFirst : FieldTiming::kBottomFirst;
    const TimingDecision decision = DecideTiming(samples, FrameNumbers(12), settings);
    EXPECT_EQ(decision.timing, truth);
    EXPECT_TRUE(decision.measured);
  }
}

TEST(EstimateTiming, ObjectsMovingOverAStillPictureShowTheirFieldOrder) {
  // Per frame, 30 blocks of a still picture (the first `still` of them) and
  // of objects or a picture moving by a speed that changes from frame to
  // frame, with noise. Where the still picture is the larger part, its
  // blocks agree under every timing and outnumber the objects', which alone
  // tell the timing; where a small still logo sits over a moving picture,
  // the picture's own blocks decide as ever.
  const auto samplesOf = [](FieldTiming truth, int32_t still, int32_t moving, double logoX) {
    std::mt19937 random(3);
    std::normal_distribution<double> motionNoise(0.0, 0.08), misalignmentNoise(0.0, 0.08);
    const double tau = truth == FieldTiming::kTopFirst ? 0.5 : truth == FieldTiming::kBottomFirst ? -0.5 : 0.0;
    std::vector<BlockSample> samples;
    for (int32_t pair = 0; pair < 12; ++pair) {
      for (int32_t block = 0; block < still; ++block) {
        samples.push_back(NoisyBlock(pair, 0.0, 0.0, tau, random, motionNoise, misalignmentNoise));
        samples.back().ax += logoX;
      }
      const double speed = 2.0 + std::fabs(Varying(pair));
      for (int32_t block = 0; block < moving; ++block) {
        samples.push_back(NoisyBlock(pair, -speed, 0.3 * speed, tau, random, motionNoise, misalignmentNoise));
      }
    }
    return samples;
  };
  const struct {
    const char* name;
    FieldTiming truth;
    int32_t still;
    int32_t moving;
    double logoX;
    FieldTiming decided;
    bool measured;
  } cases[] = {
      {"objects, bottom first", FieldTiming::kBottomFirst, 30, 5, 0.0, FieldTiming::kBottomFirst, true},
      {"objects, progressive", FieldTiming::kProgressive, 30, 5, 0.0, FieldTiming::kProgressive, true},
      {"objects, top first as tagged", FieldTiming::kTopFirst, 30, 5, 0.0, FieldTiming::kTopFirst, true},
      {"an aligned still logo over a moving picture", FieldTiming::kBottomFirst, 6, 30, -kMisalignX,
       FieldTiming::kBottomFirst, true},
      {"too few moving blocks: the tag holds", FieldTiming::kBottomFirst, 30, 1, 0.0, FieldTiming::kTopFirst, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BlockSample> samples = samplesOf(c.truth, c.still, c.moving, c.logoX);
    EstimateSettings settings;
    settings.expectedTiming = FieldTiming::kTopFirst;
    const TimingDecision decision = DecideTiming(samples, FrameNumbers(12), settings);
    EXPECT_EQ(decision.timing, c.decided);
    EXPECT_EQ(decision.measured, c.measured);
    EXPECT_EQ(decision.undecidable, !c.measured);
  }
}

// 3:2 pulldown: video frames show film frames AA BB BC CD DD (top, bottom).
// The film moves `film` pixels per film frame, except that it stands still
// from film frame `pausedAfter` to the next; the pairs sit at `frames`.
// Frame `strayFrame` measures 0.3 pixel off, as noise or coding can make a
// frame of one film frame.
bool MixesFilmFrames(int64_t frame) { return frame % 5 == 2 || frame % 5 == 3; }

std::vector<BlockSample> TelecineSamples(const std::vector<int64_t>& frames, double film, int64_t pausedAfter = -1,
                                         int64_t strayFrame = -1) {
  const int32_t topSource[] = {0, 1, 1, 2, 3};
  const int32_t bottomSource[] = {0, 1, 2, 3, 3};
  const auto source = [pausedAfter](const int32_t* pattern, int64_t frame) {
    const int64_t filmFrame = 4 * (frame / 5) + pattern[frame % 5];
    return filmFrame - (pausedAfter >= 0 && filmFrame > pausedAfter ? 1 : 0);
  };
  std::vector<BlockSample> samples;
  const int32_t pairs = static_cast<int32_t>(frames.size());
  for (int32_t pair = 0; pair < pairs; ++pair) {
    const int64_t frame = frames[pair];
    // Mixed frames happen to give a few more blocks: counts alone do not
    // tell the groups apart.
    for (int32_t block = 0; block < (MixesFilmFrames(frame) ? 33 : 30); ++block) {
      const double jitter = 0.01 * ((block * 7) % 5 - 2);
      BlockSample s;
      s.pair = pair;
      s.ax = kMisalignX + film * (source(bottomSource, frame) - source(topSource, frame)) + jitter +
             (frame == strayFrame ? 0.3 : 0.0);
      s.ay = kMisalignY - jitter;
      s.vx = film * (source(topSource, frame + 1) - source(topSource, frame));
      s.wx = film * (source(bottomSource, frame + 1) - source(bottomSource, frame));
      s.hasMotion = s.hasBottomMotion = true;
      samples.push_back(s);
    }
  }
  return samples;
}

TEST(EstimateTiming, TelecinedFilmIsMeasuredOnTheFramesOfOneFilmFrame) {
  // A steady pan of film: the mixed frames fall in the cadence's two phases.
  // Sampled frames that cover the cadence unevenly can hold as many mixed
  // frames as whole ones; the field order then tells which are whole.
  const std::vector<int64_t> mostlyWhole = {0, 1, 2, 3, 5, 6, 9, 10, 12, 14, 15, 16};
  const struct {
    const char* name;
    std::vector<int64_t> frames;
    FieldTiming tag;
    bool contradicted;
  } cases[] = {
      {"whole frames the majority", mostlyWhole, FieldTiming::kTopFirst, false},
      {"as many mixed as whole", FrameNumbers(12), FieldTiming::kTopFirst, false},
      {"the majority against the field order", mostlyWhole, FieldTiming::kBottomFirst, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EstimateSettings settings;
    settings.expectedTiming = c.tag;
    const TimingDecision decision = DecideTiming(TelecineSamples(c.frames, 2.0), c.frames, settings);
    EXPECT_EQ(decision.timing, FieldTiming::kTelecine);
    EXPECT_EQ(decision.filmOrderContradicted, c.contradicted);
    ASSERT_EQ(decision.wholeFilmFrames.size(), c.frames.size());
    for (size_t pair = 0; pair < c.frames.size(); ++pair) {
      EXPECT_EQ(decision.wholeFilmFrames[pair], !MixesFilmFrames(c.frames[pair])) << "frame " << c.frames[pair];
    }
  }
  EstimateSettings settings;
  EXPECT_TRUE(DecideTiming(TelecineSamples(FrameNumbers(12), 2.0), FrameNumbers(12), settings).measured);
  // Where the film stands still between the two film frames one video frame
  // mixes (frame 7: film frames 5 and 6), that frame looks whole among the
  // mixed frames of its phase; the cadence still holds.
  const std::vector<int64_t> fifteen = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  EXPECT_EQ(DecideTiming(TelecineSamples(fifteen, 2.0, 5), fifteen, settings).timing, FieldTiming::kTelecine);
  // One frame of a whole phase measured just outside the tolerance (frame
  // 9) leaves the cadence standing; two such frames refuse it.
  EXPECT_EQ(DecideTiming(TelecineSamples(fifteen, 2.0, -1, 9), fifteen, settings).timing, FieldTiming::kTelecine);
  const std::vector<BlockSample> twoStrays = [&] {
    std::vector<BlockSample> samples = TelecineSamples(fifteen, 2.0, -1, 9);
    for (BlockSample& sample : samples) sample.ax += fifteen[static_cast<size_t>(sample.pair)] == 4 ? 0.3 : 0.0;
    return samples;
  }();
  EXPECT_NE(DecideTiming(twoStrays, fifteen, settings).timing, FieldTiming::kTelecine);
  // Densely sampled film (25 frames) may have a tenth of its frames off the
  // cadence, as a cut makes them: two stand, three do not.
  std::vector<int64_t> twentyFive;
  for (int64_t frame = 0; frame < 25; ++frame) twentyFive.push_back(frame);
  const auto withStrays = [&](std::initializer_list<int64_t> strays) {
    std::vector<BlockSample> samples = TelecineSamples(twentyFive, 2.0);
    for (BlockSample& sample : samples) {
      for (int64_t stray : strays) sample.ax += twentyFive[static_cast<size_t>(sample.pair)] == stray ? 0.3 : 0.0;
    }
    return samples;
  };
  EXPECT_EQ(DecideTiming(withStrays({4, 9}), twentyFive, settings).timing, FieldTiming::kTelecine);
  EXPECT_NE(DecideTiming(withStrays({4, 9, 14}), twentyFive, settings).timing, FieldTiming::kTelecine);
  // Film that does not move gives nothing to tell it by; the tag stands.
  EXPECT_EQ(DecideTiming(TelecineSamples(FrameNumbers(12), 0.0), FrameNumbers(12), settings).timing,
            FieldTiming::kTopFirst);
  // Progressive frames are not taken for film.
  EXPECT_EQ(DecideTiming(SamplesUnder(FieldTiming::kProgressive, 12, Varying), FrameNumbers(12), settings).timing,
            FieldTiming::kProgressive);
}

TEST(EstimateOverlays, StillBlocksGiveWayOnlyToAMovingPictureThatDisagrees) {
  // Moving blocks (a top-first timing) and still ones, each group over the
  // whole field or in one corner. The still ones show aligned fields (an
  // overlay) or the picture's misalignment. Every third moving block lies on
  // a still area's edge, where noise makes it seem to move. The moving blocks
  // come from `movingFrames` of the 12 sampled frames.
  const auto clip = [](int32_t moving, bool movingEverywhere, int32_t still, bool stillEverywhere, bool stillAligned,
                       int32_t movingFrames = 12) {
    std::vector<BlockSample> samples;
    for (int32_t i = 0; i < moving + still; ++i) {
      BlockSample s;
      s.pair = i < moving ? i % movingFrames : i % 12;
      s.hasMotion = s.hasBottomMotion = true;
      const double jitter = 0.01 * (i % 5 - 2);
      const bool isMoving = i < moving;
      const double spread = (isMoving ? movingEverywhere : stillEverywhere) ? 0.9 : 0.25;
      s.atX = static_cast<float>(0.05 + spread * ((i * 7) % 10) / 10.0);
      s.atY = static_cast<float>(0.05 + spread * ((i * 3) % 10) / 10.0);
      const double stillX = stillAligned ? 0.0 : kMisalignX, stillY = stillAligned ? -0.5 : kMisalignY;
      if (isMoving && i % 3 == 2) {
        s.vx = s.wx = 0.3;
        s.ax = stillX + 0.5 * s.vx + jitter;
        s.ay = stillY + jitter;
      } else if (isMoving) {
        s.vx = s.wx = 5.6 + jitter;
        s.ax = kMisalignX + 0.5 * s.vx;
        s.ay = kMisalignY - jitter;
      } else {
        s.ax = stillX + jitter;
        s.ay = stillY + jitter;
      }
      samples.push_back(s);
    }
    return samples;
  };
  // A still picture whose noise makes some blocks of every frame seem to
  // move, each another way: under a timing, their misalignments scatter.
  const auto stillWithNoisyMotion = [] {
    std::vector<BlockSample> samples;
    for (int32_t i = 0; i < 216; ++i) {
      BlockSample s;
      s.pair = i % 12;
      s.hasMotion = s.hasBottomMotion = true;
      s.atX = static_cast<float>(0.05 + 0.9 * ((i * 7) % 10) / 10.0);
      s.atY = static_cast<float>(0.05 + 0.9 * ((i * 3) % 10) / 10.0);
      const int32_t turn = i / 12;
      if (turn < 4) {
        const double angle = 1.7 * turn + 0.4 * s.pair;
        s.vx = s.wx = 0.45 * std::cos(angle);
        s.vy = s.wy = 0.45 * std::sin(angle);
      }
      s.ax = kMisalignX;
      s.ay = kMisalignY;
      samples.push_back(s);
    }
    return samples;
  };
  const struct {
    const char* name;
    std::vector<BlockSample> samples;
    bool disagree;
    size_t kept;
  } cases[] = {
      {"a moving picture behind overlays that outnumber it", clip(45, true, 170, false, true), true, 30},
      {"still parts of the same picture", clip(45, true, 170, true, false), false, 0},
      {"too few moving blocks to tell", clip(8, true, 170, false, true), false, 0},
      {"objects misread over a still picture", clip(45, false, 170, true, true), true, 0},
      {"motion measured across a cut", clip(45, true, 170, false, true, 2), false, 0},
      {"noise moving blocks of a still picture each its own way", stillWithNoisyMotion(), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StillAgainstMoving comparison = CompareStillWithMoving(c.samples, FieldTiming::kTopFirst);
    EXPECT_EQ(comparison.disagree, c.disagree);
    ASSERT_EQ(comparison.moving.size(), c.kept);
    if (!comparison.moving.empty()) {
      const RobustCentre centre = SampleCentre(comparison.moving, FieldTiming::kTopFirst);
      EXPECT_NEAR(centre.x, kMisalignX, 0.02);
      EXPECT_NEAR(centre.y, kMisalignY, 0.02);
    }
  }
}

TEST(EstimateOverlays, StillBlocksWhoseNoiseSeemsToMoveThemGiveWayToAMovingPicture) {
  // Per frame, six blocks of a picture moving by `speed` and six of a still
  // inset whose noise makes them seem to move by up to half a pixel.
  const auto clip = [](double speed) {
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 0.03);
    std::uniform_real_distribution<double> insetMotion(-0.5, 0.5);
    std::vector<BlockSample> samples;
    for (int32_t pair = 0; pair < 12; ++pair) {
      for (int32_t block = 0; block < 12; ++block) {
        BlockSample s;
        s.pair = pair;
        s.hasMotion = s.hasBottomMotion = true;
        const bool inset = block >= 6;
        s.atX = static_cast<float>(inset ? 0.2 : 0.6);
        s.vx = inset ? insetMotion(random) : speed + noise(random);
        s.wx = inset ? insetMotion(random) : speed + noise(random);
        s.vy = inset ? 0.2 * insetMotion(random) : noise(random);
        s.wy = inset ? 0.2 * insetMotion(random) : noise(random);
        samples.push_back(s);
      }
    }
    return samples;
  };
  const auto insetBlocks = [](const std::vector<BlockSample>& samples) {
    return std::count_if(samples.begin(), samples.end(), [](const BlockSample& s) { return s.atX < 0.5f; });
  };
  // A picture moving 3 px a frame: the inset seems still beside it, and
  // every block of the picture stays.
  const std::vector<BlockSample> fast = clip(3.0);
  const std::vector<BlockSample> fastKept = WithoutOverlays(fast);
  EXPECT_EQ(insetBlocks(fastKept), 0);
  EXPECT_EQ(fastKept.size(), 72u);
  // A picture as slow as the inset's noise: nothing tells them apart, and
  // only blocks still by any measure go.
  const std::vector<BlockSample> slow = clip(0.3);
  const std::vector<BlockSample> slowKept = WithoutOverlays(slow);
  EXPECT_GT(insetBlocks(slowKept), 60);
  EXPECT_EQ(slowKept.size() - insetBlocks(slowKept), 72u);
}

TEST(EstimateBlocks, TheCentreWeighsEachBlockByItsReliability) {
  // Half the blocks lie on sharp detail, half in flat areas where they count
  // a hundredth as much and happen to measure a little high, within the
  // centre's window: they pull the centre by their share of the weight.
  std::vector<BlockSample> samples;
  for (int32_t block = 0; block < 60; ++block) {
    const bool flat = block % 2 == 1;
    const double jitter = 0.01 * ((block * 7) % 5 - 2) / 2.0;
    BlockSample s;
    s.ax = kMisalignX + (flat ? 0.04 : 0.0) + jitter;
    s.ay = kMisalignY + (flat ? 0.04 : 0.0) - jitter;
    s.weightX = s.weightY = flat ? 1.0 : 100.0;
    samples.push_back(s);
  }
  const RobustCentre weighted = SampleCentre(samples, FieldTiming::kProgressive);
  EXPECT_EQ(weighted.inliers, 60);
  EXPECT_NEAR(weighted.x, kMisalignX, 0.003);
  EXPECT_NEAR(weighted.y, kMisalignY, 0.003);
  for (BlockSample& s : samples) s.weightX = s.weightY = 1.0;
  const RobustCentre plain = SampleCentre(samples, FieldTiming::kProgressive);
  EXPECT_NEAR(plain.x, kMisalignX + 0.02, 0.003);
}

TEST(EstimateBlocks, TheCentreFollowsTheLargerGroupWhenASecondOneLiesClose) {
  // The picture's blocks (9 in 20), sharper ones of an overlay a little way
  // off (6 in 20) and a caption's far off (5 in 20): the first spread takes
  // in the picture and the overlay.
  std::vector<BlockSample> samples;
  for (int32_t block = 0; block < 140; ++block) {
    const int32_t group = block % 20 < 9 ? 0 : block % 20 < 15 ? 1 : 2;
    const double jitter = 0.03 * ((block * 5) % 7 - 3) / 3.0;
    BlockSample s;
    s.ax = kMisalignX + (group == 1 ? 0.3 : group == 2 ? 2.0 : 0.0) + jitter;
    s.ay = kMisalignY + jitter;
    s.weightX = s.weightY = group == 0 ? 1.0 : 10.0;
    samples.push_back(s);
  }
  const RobustCentre centre = SampleCentre(samples, FieldTiming::kProgressive);
  EXPECT_NEAR(centre.x, kMisalignX, 0.02);
  EXPECT_EQ(centre.inliers, 63);
}

TEST(EstimateBlocks, APlaceThatRepeatsItsOwnErrorIsLeftOutOfTheAnswer) {
  // A still, noisy picture measured at 20 places in 12 frames: each sample
  // scatters by ±0.3 px, so the per-sample window is wide. One place lies
  // across a logo's edge: it measures 0.4 px off in every frame, well inside
  // that window, and its edge weighs five times a picture block.
  std::vector<BlockSample> samples;
  for (int32_t frame = 0; frame < 12; ++frame) {
    for (int32_t place = 0; place < 20; ++place) {
      const bool acrossTheEdge = place == 7;
      const double scatter = 0.3 * ((frame * 7 + place * 11) % 13 - 6) / 6.0;
      BlockSample s;
      s.pair = frame;
      s.atX = 0.05f * static_cast<float>(place);
      s.atY = 0.5f;
      s.ax = kMisalignX + (acrossTheEdge ? 0.4 : scatter);
      s.ay = kMisalignY + (acrossTheEdge ? 0.0 : 0.5 * scatter);
      s.weightX = s.weightY = acrossTheEdge ? 5.0 : 1.0;
      samples.push_back(s);
    }
  }
  const RobustCentre all = SampleCentre(samples, FieldTiming::kProgressive);
  EXPECT_GT(all.x - kMisalignX, 0.06) << "the fixture must show the pull";
  const RobustCentre answer = SampleCentreWithoutStrayPlaces(samples, FieldTiming::kProgressive);
  EXPECT_NEAR(answer.x, kMisalignX, 0.03);
  EXPECT_NEAR(answer.y, kMisalignY, 0.03);
  EXPECT_EQ(answer.inliers, all.inliers - 12);

  // Places measured once each (a moving picture's blocks rarely repeat a
  // place) give no place a mean: the centre stays the plain one.
  for (size_t i = 0; i < samples.size(); ++i) samples[i].atY = 0.001f * static_cast<float>(i);
  const RobustCentre unplaced = SampleCentreWithoutStrayPlaces(samples, FieldTiming::kProgressive);
  EXPECT_DOUBLE_EQ(unplaced.x, SampleCentre(samples, FieldTiming::kProgressive).x);
}
TEST(EstimateCodedMixing, BlocksTheCoderLeftApartReplaceTheRestOnlyWhereAPullShows) {
  // Still frames; in each, half the blocks keep much field difference and
  // measure the misalignment, the other half measure it off by `gap`.
  const auto clip = [](double gapX, double gapY) {
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::vector<BlockSample> samples;
    for (int32_t pair = 0; pair < 12; ++pair) {
      for (int32_t block = 0; block < 30; ++block) {
        BlockSample s;
        s.pair = pair;
        s.hasMotion = s.hasBottomMotion = true;
        const bool apart = block % 2 == 0;
        s.explainedDifference = apart ? 1e-3 * (2.0 + pair) : 1e-5 * (1.0 + block);
        s.ax = kMisalignX - (apart ? 0.0 : gapX) + noise(random);
        s.ay = kMisalignY - (apart ? 0.0 : gapY) + noise(random);
        samples.push_back(s);
      }
    }
    return samples;
  };
  const struct {
    const char* name;
    double gapX, gapY;
    bool replaced;
  } cases[] = {
      {"a coder pulled the merged blocks towards coincidence", 0.08, 0.05, true},
      {"a pull on one axis only", 0.0, 0.06, true},
      {"a frame coder's pull on a misalignment of several pixels", 0.45, 0.2, true},
      {"fields never mixed", 0.0, 0.0, false},
      {"a gap larger than a pull (aliasing, a second picture)", 0.05, 0.9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BlockSample> samples = clip(c.gapX, c.gapY);
    // The gap is measured whether or not the blocks are replaced: the
    // confidence counts it as a bias.
    const MixingGap gap = CoderMixingGap(samples, FieldTiming::kTopFirst);
    EXPECT_NEAR(gap.x, c.gapX, 0.01);
    EXPECT_NEAR(gap.y, c.gapY, 0.01);
    const std::vector<BlockSample> kept = BlocksTheCoderLeftApart(samples, FieldTiming::kTopFirst);
    if (!c.replaced) {
      EXPECT_TRUE(kept.empty());
      continue;
    }
    ASSERT_EQ(kept.size(), 180u);
    const RobustCentre centre = SampleCentre(kept, FieldTiming::kTopFirst);
    EXPECT_NEAR(centre.x, kMisalignX, 0.01);
    EXPECT_NEAR(centre.y, kMisalignY, 0.01);
  }
}

TEST(EstimateCodedMixing, ACodersPullOnFaintBlocksIsTakenOut) {
  // Blocks of varied strength; a pull moves each block's fields towards
  // coincidence (no horizontal displacement, half a field line vertically)
  // by `pull` / √weight: the fainter the block, the further.
  const auto clip = [](double misalignX, double misalignY, double pull, double speed) {
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::uniform_real_distribution<double> strength(4.0, 100.0);
    std::vector<BlockSample> samples;
    for (int32_t pair = 0; pair < 12; ++pair) {
      const double vx = speed * std::sin(0.9 * pair), vy = 0.3 * vx;
      for (int32_t block = 0; block < 30; ++block) {
        BlockSample s;
        s.pair = pair;
        s.hasMotion = s.hasBottomMotion = true;
        s.vx = s.wx = vx;
        s.vy = s.wy = vy;
        s.weightX = strength(random);
        s.weightY = strength(random);
        // Top field first: the bottom field lies half a frame's motion on.
        const double ax = misalignX + 0.5 * vx, ay = misalignY + 0.5 * vy;
        const auto towards = [](double value, double coincidence) { return value > coincidence ? 1.0 : -1.0; };
        s.ax = ax - pull * towards(ax, 0.0) / std::sqrt(s.weightX) + noise(random);
        s.ay = ay - pull * towards(ay, -0.5) / std::sqrt(s.weightY) + noise(random);
        samples.push_back(s);
      }
    }
    return samples;
  };
  const struct {
    const char* name;
    double misalignX, misalignY, pull, speed;
    bool taken;
  } cases[] = {
      {"a still picture, pulled on both axes", 1.1, -1.6, 0.8, 0.0, true},
      {"a pan whose motion carries blocks across coincidence", 0.3, 0.4, 0.8, 2.0, true},
      {"fields never mixed", 1.1, -1.6, 0.0, 0.0, false},
      {"faint blocks lying further from coincidence (no coder's pull)", 1.1, -1.6, -0.8, 0.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BlockSample> samples = clip(c.misalignX, c.misalignY, c.pull, c.speed);
    const UnpulledCentre unpulled = CentreWithoutCoderPull(samples, FieldTiming::kTopFirst);
    EXPECT_EQ(unpulled.validX, c.taken);
    EXPECT_EQ(unpulled.validY, c.taken);
    if (!c.taken) continue;
    // The plain centre stays pulled; the intercept does not.
    const RobustCentre centre = SampleCentre(samples, FieldTiming::kTopFirst);
    EXPECT_GT(std::fabs(centre.x - c.misalignX), 0.05);
    EXPECT_NEAR(unpulled.x, c.misalignX, 0.02);
    EXPECT_NEAR(unpulled.y, c.misalignY, 0.02);
    EXPECT_GT(unpulled.errorX, 0.0);
    EXPECT_LT(unpulled.errorX, 0.02);
  }
  {
    SCOPED_TRACE("one frame of faint blocks lying off the rest (its own error, not a pull)");
    std::mt19937 random(9);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<BlockSample> samples;
    for (int32_t pair = 0; pair < 12; ++pair) {
      const bool faint = pair == 4;
      std::uniform_real_distribution<double> strength(faint ? 4.0 : 100.0, faint ? 10.0 : 400.0);
      for (int32_t block = 0; block < 30; ++block) {
        BlockSample s;
        s.pair = pair;
        s.hasMotion = s.hasBottomMotion = true;
        s.weightX = strength(random);
        s.weightY = strength(random);
        s.ax = 1.1 - (faint ? 0.08 : 0.0) + noise(random);
        s.ay = -1.6 + noise(random);
        samples.push_back(s);
      }
    }
    const UnpulledCentre unpulled = CentreWithoutCoderPull(samples, FieldTiming::kTopFirst);
    EXPECT_FALSE(unpulled.validX);
    EXPECT_FALSE(unpulled.validY);
  }
}

TEST(EstimateOverlays, TheAnswerFollowsARivalGroupOnlyWhereItCoversMoreOfThePicture) {
  // 60 blocks of an overlay (the fields aligned) and a rival group of 30
  // blocks of the picture (misaligned), each spread over the field or held
  // in two opposite corners, as a logo and an inset are.
  const auto block = [](double x, double y, bool overlay, int32_t i) {
    BlockSample s;
    s.pair = i % 12;
    s.atX = static_cast<float>(x);
    s.atY = static_cast<float>(y);
    const double jitter = 0.01 * (i % 5 - 2);
    s.ax = (overlay ? 0.0 : kMisalignX) + jitter;
    s.ay = (overlay ? -0.5 : kMisalignY) - jitter;
    return s;
  };
  const auto place = [](int32_t i, bool everywhere, double* x, double* y) {
    if (everywhere) {
      *x = 0.05 + 0.9 * (i % 6) / 6.0;
      *y = 0.05 + 0.9 * (i / 6 % 5) / 5.0;
    } else {
      const bool first = i % 2 == 0;
      *x = (first ? 0.05 : 0.8) + 0.1 * ((i * 7) % 5) / 5.0;
      *y = (first ? 0.6 : 0.1) + 0.1 * ((i * 3) % 5) / 5.0;
    }
  };
  const struct {
    const char* name;
    bool overlayEverywhere;
    bool pictureEverywhere;
    size_t followed;
  } cases[] = {
      {"overlays in two corners, the picture everywhere", false, true, 30},
      {"the same picture, a second one in two corners", true, false, 0},
      {"both everywhere", true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BlockSample> samples;
    double x = 0.0, y = 0.0;
    for (int32_t i = 0; i < 60; ++i) {
      place(i, c.overlayEverywhere, &x, &y);
      samples.push_back(block(x, y, true, i));
    }
    for (int32_t i = 0; i < 30; ++i) {
      place(i, c.pictureEverywhere, &x, &y);
      samples.push_back(block(x, y, false, i));
    }
    const RobustCentre centre = SampleCentre(samples, FieldTiming::kProgressive);
    ASSERT_NEAR(centre.x, 0.0, 0.02);
    const std::vector<BlockSample> followed = WiderRivalGroup(samples, FieldTiming::kProgressive, centre);
    ASSERT_EQ(followed.size(), c.followed);
    if (!followed.empty()) {
      const RobustCentre answer = SampleCentre(followed, FieldTiming::kProgressive);
      EXPECT_NEAR(answer.x, kMisalignX, 0.02);
      EXPECT_NEAR(answer.y, kMisalignY, 0.02);
    }
  }
}

TEST(EstimateFieldPlanes, LetterboxAndPillarboxBarsAreLeftOut) {
  // A 360 x 120 field: bars of `rows` rows and `columns` columns at its
  // edges (black with noise), the picture between them.
  const auto field = [](int32_t rows, int32_t columns, double pictureLevel, double pictureContrast) {
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 0.025);
    FloatPlane plane;
    plane.width = 360;
    plane.height = 120;
    for (int32_t y = 0; y < plane.height; ++y) {
      for (int32_t x = 0; x < plane.width; ++x) {
        const bool bar = y < rows || y >= plane.height - rows || x < columns || x >= plane.width - columns;
        const double picture = pictureLevel + pictureContrast * std::sin(0.2 * x) * std::cos(0.3 * y);
        plane.samples.push_back(static_cast<float>((bar ? 16.0 / 255.0 : picture) + noise(random)));
      }
    }
    return plane;
  };
  const struct {
    const char* name;
    FloatPlane plane;
    PictureArea expected;
  } cases[] = {
      {"no bars", field(0, 0, 0.5, 0.3), {0, 0, 360, 120}},
      {"letterbox", field(15, 0, 0.5, 0.3), {0, 18, 360, 84}},
      {"pillarbox", field(0, 45, 0.5, 0.3), {51, 0, 258, 120}},
      {"both", field(10, 20, 0.5, 0.3), {26, 13, 308, 94}},
      {"bars leaving less than half: a dark picture", field(35, 0, 0.5, 0.3), {0, 0, 360, 120}},
      {"a dark, flat picture", field(0, 0, 0.07, 0.0), {0, 0, 360, 120}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureArea area = ActivePictureArea(c.plane);
    EXPECT_EQ(area.left, c.expected.left);
    EXPECT_EQ(area.top, c.expected.top);
    EXPECT_EQ(area.width, c.expected.width);
    EXPECT_EQ(area.height, c.expected.height);
    const FloatPlane cropped = CropPlane(c.plane, area);
    ASSERT_EQ(cropped.width, area.width);
    ASSERT_EQ(cropped.height, area.height);
    EXPECT_EQ(cropped.At(0, 0), c.plane.At(area.left, area.top));
    EXPECT_EQ(cropped.At(area.width - 1, area.height - 1),
              c.plane.At(area.left + area.width - 1, area.top + area.height - 1));
  }
}

TEST(EstimateBlocks, NoiseIsMeasuredApartFromThePicture) {
  std::mt19937 random(3);
  for (double deviation : {0.0, 0.005, 0.02}) {
    SCOPED_TRACE(deviation);
    std::normal_distribution<double> noise(0.0, deviation > 0 ? deviation : 1.0);
    FloatPlane plane;
    plane.width = 320;
    plane.height = 160;
    for (int32_t y = 0; y < plane.height; ++y) {
      for (int32_t x = 0; x < plane.width; ++x) {
        const double picture = 0.5 + 0.3 * std::sin(0.05 * x + 0.03 * y) + (x > 200 ? 0.2 : 0.0);
        plane.samples.push_back(static_cast<float>(picture + (deviation > 0 ? noise(random) : 0.0)));
      }
    }
    EXPECT_NEAR(NoiseDeviation(plane), deviation, 0.15 * deviation + 0.001);
  }
}

// Still frames of fine detail: 24 sinusoids of amplitude 0.03 at
// frequencies lowest + step × i (radians per pixel) in turning directions,
// their phases drawn from `random`.
struct WavePicture {
  struct Wave {
    double fx, fy, phase;
  };
  std::vector<Wave> waves;
  WavePicture(std::mt19937* random, double lowest, double step) {
    std::uniform_real_distribution<double> phase(0.0, 6.283);
    for (int32_t i = 0; i < 24; ++i) {
      const double angle = 0.37 * i, frequency = lowest + step * i;
      waves.push_back({frequency * std::cos(angle), frequency * std::sin(angle), phase(*random)});
    }
  }
  double operator()(double x, double y) const {
    double value = 0.5;
    for (const Wave& w : waves) value += 0.03 * std::sin(w.fx * x + w.fy * y + w.phase);
    return value;
  }
};

constexpr int32_t kWaveWidth = 360, kWaveHeight = 240, kWaveFrames = 13;

// A frame of `picture` whose odd rows sit `misalignment` pixels to the
// right, each sample plus noise().
template <typename Noise>
std::vector<float> MisalignedWaveFrame(const WavePicture& picture, double misalignment, Noise noise) {
  std::vector<float> frame(static_cast<size_t>(kWaveWidth) * kWaveHeight);
  for (int32_t row = 0; row < kWaveHeight; ++row) {
    const double shift = row % 2 == 1 ? misalignment : 0.0;
    for (int32_t x = 0; x < kWaveWidth; ++x) {
      frame[static_cast<size_t>(row) * kWaveWidth + x] = static_cast<float>(picture(x - shift, row) + noise());
    }
  }
  return frame;
}

// Frames of `picture` panning 1.5 pixels a frame to the right, the odd rows
// of frame k sitting misalignmentOf(k) pixels further right.
template <typename Misalignment>
std::vector<std::vector<float>> PanningWaveFrames(const WavePicture& picture, Misalignment misalignmentOf) {
  std::vector<std::vector<float>> frames;
  for (int32_t k = 0; k < kWaveFrames; ++k) {
    const double misalignment = misalignmentOf(k);
    std::vector<float> frame(static_cast<size_t>(kWaveWidth) * kWaveHeight);
    for (int32_t row = 0; row < kWaveHeight; ++row) {
      const double shift = 1.5 * k + (row % 2 == 1 ? misalignment : 0.0);
      for (int32_t x = 0; x < kWaveWidth; ++x) {
        frame[static_cast<size_t>(row) * kWaveWidth + x] = static_cast<float>(picture(x - shift, row));
      }
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

// Pairs of consecutive frames first to end - 1 of `frames`, each named by its
// first frame's index.
std::vector<SampledFramePair> WavePairs(const std::vector<std::vector<float>>& frames, size_t first, size_t end) {
  const auto view = [&](const std::vector<float>& frame) {
    LumaPlaneView plane;
    plane.samples = frame.data();
    plane.format = SampleFormat::kFloat;
    plane.width = kWaveWidth;
    plane.height = kWaveHeight;
    plane.stride = kWaveWidth;
    return plane;
  };
  std::vector<SampledFramePair> pairs;
  for (size_t k = first; k < end; ++k) {
    pairs.push_back({view(frames[k]), view(frames[k + 1]), static_cast<int64_t>(k)});
  }
  return pairs;
}

// The estimate over consecutive pairs of `frames`, the timing given as
// progressive.
FieldMisalignment EstimateWaveFrames(const std::vector<std::vector<float>>& frames) {
  EstimateSettings settings;
  settings.expectedTiming = FieldTiming::kProgressive;
  settings.timingGiven = true;
  return EstimateFieldMisalignment(WavePairs(frames, 0, frames.size() - 1), settings);
}

TEST(EstimateBlocks, NoisyFieldsAreNotPulledTowardsHalfSampleDisplacements) {
  // Interpolating a noisy field at a fractional position averages its noise
  // by an amount that depends on the fraction, least at whole samples and
  // most at halves: unchecked, noisy matches drift towards half samples.
  // Still frames of fine detail and 6 codes of noise, the bottom field
  // misaligned by fractions near whole samples and near halves: every
  // answer exact, and the mean error well inside the eighth (the pull made
  // it 0.033 pixel).
  std::mt19937 random(11);
  const WavePicture picture(&random, 0.4, 0.09);
  double meanError = 0.0;
  for (const double misalignment : {0.125, 0.375, 1.875, -0.625}) {
    SCOPED_TRACE(misalignment);
    std::normal_distribution<double> noise(0.0, 6.0 / 255.0);
    std::vector<std::vector<float>> frames;
    for (int32_t k = 0; k < kWaveFrames; ++k) {
      frames.push_back(MisalignedWaveFrame(picture, misalignment, [&] { return noise(random); }));
    }
    const FieldMisalignment found = EstimateWaveFrames(frames);
    EXPECT_EQ(found.horizontalEighths, static_cast<int32_t>(std::lround(8.0 * misalignment)));
    EXPECT_EQ(found.verticalEighths, 0);
    meanError += std::fabs(found.horizontal - misalignment) / 4.0;
  }
  EXPECT_LT(meanError, 0.028);
}

TEST(EstimateBlocks, AStillClipIsMeasuredOnItsFramesAveraged) {
  // A coder that codes both fields of a frame together leaves them a share
  // of what it makes of the frame's noise in common: a pattern that sits
  // where the fields coincide, new in every frame, which pulls every
  // frame's match towards no misalignment. Here each frame adds noise
  // that its two fields share row pair by row pair. Averaged frames keep
  // the picture and lose most of that noise.
  std::mt19937 random(5);
  const WavePicture picture(&random, 0.4, 0.09);
  for (const double misalignment : {2.625, -1.375}) {
    SCOPED_TRACE(misalignment);
    std::normal_distribution<double> noise(0.0, 10.0 / 255.0);
    std::vector<std::vector<float>> frames;
    for (int32_t k = 0; k < kWaveFrames; ++k) {
      std::vector<float> shared(static_cast<size_t>(kWaveWidth) * kWaveHeight / 2);
      for (float& value : shared) value = static_cast<float>(noise(random));
      std::vector<float> frame = MisalignedWaveFrame(picture, misalignment, [] { return 0.0; });
      for (int32_t row = 0; row < kWaveHeight; ++row) {
        for (int32_t x = 0; x < kWaveWidth; ++x) {
          frame[static_cast<size_t>(row) * kWaveWidth + x] += shared[static_cast<size_t>(row / 2) * kWaveWidth + x];
        }
      }
      frames.push_back(std::move(frame));
    }
    const FieldMisalignment found = EstimateWaveFrames(frames);
    EXPECT_NEAR(found.horizontal, misalignment, 0.0625);
    EXPECT_EQ(found.verticalEighths, 0);
  }
}

TEST(EstimateBlocks, FramesWithABlockCodersGridAreToldFromOthers) {
  // A block coder leaves each 8 × 8 block of the frame a level of its own:
  // steps on the grid's lines that the picture does not have elsewhere. Its
  // pull on the answer is the same in every frame, so the tool does not
  // sample more frames of such a clip to narrow it.
  std::mt19937 random(7);
  const WavePicture picture(&random, 0.2, 0.045);
  std::uniform_real_distribution<double> level(-16.0 / 255.0, 16.0 / 255.0);
  for (const bool gridded : {false, true}) {
    SCOPED_TRACE(gridded ? "grid" : "no grid");
    std::vector<std::vector<float>> frames;
    for (int32_t k = 0; k < kWaveFrames; ++k) {
      std::vector<float> frame = MisalignedWaveFrame(picture, 1.25, [] { return 0.0; });
      if (gridded) {
        std::vector<double> levels(static_cast<size_t>((kWaveWidth / 8 + 1) * (kWaveHeight / 8 + 1)));
        for (double& value : levels) value = level(random);
        for (int32_t row = 0; row < kWaveHeight; ++row) {
          for (int32_t x = 0; x < kWaveWidth; ++x) {
            frame[static_cast<size_t>(row) * kWaveWidth + x] +=
                static_cast<float>(levels[static_cast<size_t>((row / 8) * (kWaveWidth / 8 + 1) + x / 8)]);
          }
        }
      }
      frames.push_back(std::move(frame));
    }
    EXPECT_EQ(EstimateWaveFrames(frames).blockCoded, gridded);
  }
}

TEST(EstimateBlocks, CleanDetailMeasuresWithoutBiasAndWithFullConfidence) {
  // A still, noise-free picture of detail up to 0.4 of the sampling rate,
  // the bottom field misaligned by fractions across one pixel. Catmull-Rom
  // interpolation pulled such matches towards half samples (0.009 px on
  // the fine level, several times that on the reduced one), and the gap
  // between the two levels read as a bias and cut the confidence below one
  // half on this cleanest of inputs.
  std::mt19937 random(11);
  const WavePicture picture(&random, 0.2, 0.045);
  for (const double misalignment : {1.0, 1.25, 1.375, 1.625, 1.75}) {
    SCOPED_TRACE(misalignment);
    const std::vector<std::vector<float>> frames(kWaveFrames,
                                                 MisalignedWaveFrame(picture, misalignment, [] { return 0.0; }));
    const FieldMisalignment found = EstimateWaveFrames(frames);
    EXPECT_EQ(found.horizontalEighths, static_cast<int32_t>(std::lround(8.0 * misalignment)));
    EXPECT_EQ(found.verticalEighths, 0);
    EXPECT_NEAR(found.horizontal, misalignment, 0.003);
    EXPECT_NEAR(found.vertical, 0.0, 0.003);
    EXPECT_GE(found.confidence, 0.8) << found.message;
  }
}

TEST(EstimateBlocks, FramesLyingOffTheAnswerMakeItUncertain) {
  // A coder that flattens the fields' difference in part of a clip leaves
  // those frames agreeing on no misalignment and the others scattered
  // beyond them, agreeing on nothing: the robust centre follows the
  // agreeing majority, and no spread of the frames shows the rest. Here a
  // panning picture misaligned by 1 pixel in nine frames and by 1.5 to 3.0
  // in the last four, none two alike; then the same with one frame off,
  // which a cut or a flash gives and which must not cost the confidence.
  std::mt19937 random(7);
  const WavePicture picture(&random, 0.2, 0.045);
  struct Case {
    std::vector<double> lastFrames;
    bool uncertain;
  };
  for (const Case& c : {Case{{1.5, 2.0, 2.5, 3.0}, true}, Case{{1.0, 1.0, 1.0, 2.5}, false}}) {
    SCOPED_TRACE(c.lastFrames.back());
    const FieldMisalignment found = EstimateWaveFrames(PanningWaveFrames(picture, [&](int32_t k) {
      const int32_t last = k - (kWaveFrames - 4);
      return last >= 0 ? c.lastFrames[static_cast<size_t>(last)] : 1.0;
    }));
    EXPECT_EQ(found.horizontalEighths, 8);
    if (c.uncertain) {
      EXPECT_LT(found.confidence, 0.5);
      EXPECT_NE(found.message.find("frames 9, 10, 11"), std::string::npos) << found.message;
    } else {
      EXPECT_GE(found.confidence, 0.8) << found.message;
    }
  }
}

TEST(EstimateBlocks, AStillPictureAgreeingWithMovingObjectsKeepsTheAnswerOnTheWholePicture) {
  // Detail in a still strip down the left quarter of the frame and in a
  // square at the top right that moves 1.5 pixels a frame, flat elsewhere,
  // the odd rows 1 pixel to the right throughout. The still blocks are left
  // out of the answer (overlays look so), yet they agree with it: the answer
  // rests on the whole picture, not on the square alone.
  std::mt19937 random(7);
  const WavePicture picture(&random, 0.2, 0.045);
  std::vector<std::vector<float>> frames;
  for (int32_t k = 0; k < kWaveFrames; ++k) {
    std::vector<float> frame(static_cast<size_t>(kWaveWidth) * kWaveHeight, 0.5f);
    for (int32_t row = 0; row < kWaveHeight; ++row) {
      const double misalignment = row % 2 == 1 ? 1.0 : 0.0;
      for (int32_t x = 0; x < kWaveWidth; ++x) {
        const bool still = x < kWaveWidth / 4;
        const bool moving = x >= kWaveWidth * 6 / 10 && x < kWaveWidth * 9 / 10 && row >= kWaveHeight / 10 &&
                            row < kWaveHeight * 5 / 10;
        if (!still && !moving) continue;
        const double shift = misalignment + (moving ? 1.5 * k : 0.0);
        frame[static_cast<size_t>(row) * kWaveWidth + x] = static_cast<float>(picture(x - shift, row));
      }
    }
    frames.push_back(std::move(frame));
  }
  const FieldMisalignment found = EstimateWaveFrames(frames);
  EXPECT_EQ(found.horizontalEighths, 8);
  EXPECT_EQ(found.verticalEighths, 0);
  EXPECT_GE(found.confidence, 0.8) << found.message;
}

TEST(EstimateCache, PairsMeasuredBeforeAreTakenByFrameNumberUnderTheSameSettings) {
  // A scan estimates each shot, then segments and joins over the same pairs:
  // with a cache, a pair is measured once. Frames of a pan whose first seven
  // pairs are misaligned by 1 pixel and the rest by 1.5 (two stretches).
  std::mt19937 random(3);
  const WavePicture picture(&random, 0.2, 0.045);
  const auto pan = [&](double later) {
    return PanningWaveFrames(picture, [&](int32_t k) { return k < 7 ? 1.0 : later; });
  };
  const auto same = [](const FieldMisalignment& a, const FieldMisalignment& b) {
    return a.horizontal == b.horizontal && a.vertical == b.vertical && a.confidence == b.confidence &&
           a.measurements == b.measurements && a.stretches.size() == b.stretches.size() && a.message == b.message;
  };
  const std::vector<std::vector<float>> frames = pan(1.5);
  EstimateSettings plain;
  plain.expectedTiming = FieldTiming::kProgressive;
  plain.timingGiven = true;
  EstimateSettings cached = plain;
  cached.measurementCache = MakePairMeasurementCache();

  // Whole, then a later part whose pairs take other places in the list:
  // each answer as without the cache.
  const FieldMisalignment whole = EstimateFieldMisalignment(WavePairs(frames, 0, 12), cached);
  EXPECT_TRUE(same(whole, EstimateFieldMisalignment(WavePairs(frames, 0, 12), plain))) << whole.message;
  EXPECT_EQ(whole.stretches.size(), 2u);
  const FieldMisalignment part = EstimateFieldMisalignment(WavePairs(frames, 4, 12), cached);
  EXPECT_TRUE(same(part, EstimateFieldMisalignment(WavePairs(frames, 4, 12), plain))) << part.message;

  // Other pixels under the same frame numbers: the cache answers by number
  // (so it serves one stream only), unless the search ranges differ.
  const std::vector<std::vector<float>> other = pan(1.0);
  EXPECT_EQ(EstimateFieldMisalignment(WavePairs(other, 6, 12), plain).horizontalEighths, 8);
  EXPECT_EQ(EstimateFieldMisalignment(WavePairs(other, 6, 12), cached).horizontalEighths, 12);
  EstimateSettings wider = cached;
  wider.maxShift = 16.0;
  EXPECT_EQ(EstimateFieldMisalignment(WavePairs(other, 6, 12), wider).horizontalEighths, 8);
}

}  // namespace
