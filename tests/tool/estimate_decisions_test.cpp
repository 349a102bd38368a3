// The estimator's decisions on measurements made by hand: which field timing
// the samples show (and when the stream's tag must decide), telecined film,
// overlays over a moving picture, blocks a coder mixed, and the noise measure
// that keeps flat blocks out.
#include <gtest/gtest.h>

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
      {"top first as tagged", FieldTiming::kTopFirst, true, FieldTiming::kTopFirst, false, FieldTiming::kTopFirst,
       true, false},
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

// 3:2 pulldown: video frames show film frames AA BB BC CD DD (top, bottom).
// The film moves `film` pixels per film frame; the pairs sit at FrameNumbers.
bool MixesFilmFrames(int64_t frame) { return frame % 5 == 2 || frame % 5 == 3; }

std::vector<BlockSample> TelecineSamples(const std::vector<int64_t>& frames, double film) {
  const int32_t topSource[] = {0, 1, 1, 2, 3};
  const int32_t bottomSource[] = {0, 1, 2, 3, 3};
  const auto source = [](const int32_t* pattern, int64_t frame) { return 4 * (frame / 5) + pattern[frame % 5]; };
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
      s.ax = kMisalignX + film * (source(bottomSource, frame) - source(topSource, frame)) + jitter;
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
  // Film that does not move gives nothing to tell it by; the tag stands.
  EXPECT_EQ(DecideTiming(TelecineSamples(FrameNumbers(12), 0.0), FrameNumbers(12), settings).timing,
            FieldTiming::kTopFirst);
  // Progressive frames are not taken for film.
  EXPECT_EQ(DecideTiming(SamplesUnder(FieldTiming::kProgressive, 12, Varying), FrameNumbers(12), settings).timing,
            FieldTiming::kProgressive);
}

TEST(EstimateOverlays, StillBlocksGiveWayToFewerMovingOnesOnlyWhereTheyDisagree) {
  // A picture panning under a top-first timing, and still blocks: an overlay
  // (aligned fields, half a line apart in field rows) or still parts of the
  // same picture (its misalignment).
  const auto clip = [](int32_t moving, int32_t still, bool stillIsOverlay) {
    std::vector<BlockSample> samples;
    for (int32_t i = 0; i < moving + still; ++i) {
      BlockSample s;
      s.pair = i % 12;
      s.hasMotion = s.hasBottomMotion = true;
      const double jitter = 0.01 * (i % 5 - 2);
      if (i < moving) {
        s.vx = s.wx = 5.6 + jitter;
        s.ax = kMisalignX + 0.5 * s.vx;
        s.ay = kMisalignY - jitter;
      } else {
        s.ax = (stillIsOverlay ? 0.0 : kMisalignX) + jitter;
        s.ay = (stillIsOverlay ? -0.5 : kMisalignY) + jitter;
      }
      samples.push_back(s);
    }
    return samples;
  };
  const struct {
    const char* name;
    int32_t moving, still;
    bool overlay;
    size_t kept;
  } cases[] = {
      {"an overlay outnumbering the picture", 45, 170, true, 45},
      {"still parts of the same picture", 45, 170, false, 0},
      {"too few moving blocks to tell", 8, 170, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BlockSample> kept =
        MovingBlocksOverDisagreeingStill(clip(c.moving, c.still, c.overlay), FieldTiming::kTopFirst);
    ASSERT_EQ(kept.size(), c.kept);
    if (!kept.empty()) {
      const RobustCentre centre = SampleCentre(kept, FieldTiming::kTopFirst);
      EXPECT_NEAR(centre.x, kMisalignX, 0.02);
      EXPECT_NEAR(centre.y, kMisalignY, 0.02);
    }
  }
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
      {"fields never mixed", 0.0, 0.0, false},
      {"a gap larger than a pull (aliasing, a second picture)", 0.05, 0.5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BlockSample> kept = BlocksTheCoderLeftApart(clip(c.gapX, c.gapY), FieldTiming::kTopFirst);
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

}  // namespace
