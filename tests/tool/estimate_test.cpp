// zelvane estimate and zelvane --auto: clips with a known misalignment and
// motion through the real command, the JSON contract, the other outputs, and
// the estimator's building blocks where a fault would hide.
#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "estimate/estimate_internal.h"
#include "estimate/estimate_tuning.h"
#include "tests/corpus/clip_corpus.h"
#include "tests/tool/tool_test_support.h"
#include "tools/zelvane/estimate_command/clip_sampler.h"
#include "tools/zelvane/estimate_command/estimate_report.h"

namespace {

// ---- Building blocks ----

// A smooth plane with detail in every direction and nothing that repeats:
// sinusoids of unrelated frequencies and two broad bumps.
double Smooth(double x, double y) {
  const double waves = 0.15 * std::sin(0.31 * x + 0.17 * y) + 0.12 * std::sin(0.23 * y - 0.11 * x + 1.0) +
                       0.08 * std::sin(0.45 * x + 0.52 * y + 2.0) + 0.1 * std::sin(0.07 * x - 0.29 * y + 0.5) +
                       0.1 * std::sin(0.19 * x + 0.05 * y + 2.5) + 0.06 * std::sin(-0.37 * x + 0.13 * y);
  const double bumps = 0.4 * std::exp(-((x - 150) * (x - 150) + (y - 70) * (y - 70)) / 900.0) -
                       0.3 * std::exp(-((x - 60) * (x - 60) + (y - 120) * (y - 120)) / 1500.0);
  return 0.5 + waves + bumps;
}

FloatPlane MakePlane(int32_t width, int32_t height, double dx, double dy, double gain = 1.0, double offset = 0.0) {
  FloatPlane plane;
  plane.width = width;
  plane.height = height;
  plane.samples.resize(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      plane.samples[static_cast<size_t>(y) * width + x] = static_cast<float>(gain * Smooth(x - dx, y - dy) + offset);
    }
  }
  return plane;
}

TEST(EstimateBlocks, DisplacedSamplingIsExactOnWholeStepsAndLinearRamps) {
  FloatPlane ramp;
  ramp.width = 32;
  ramp.height = 16;
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 32; ++x) ramp.samples.push_back(static_cast<float>(3 * x + 7 * y + (x * y) % 5));
  }
  std::vector<float> out(8 * 4);
  ASSERT_TRUE(SampleDisplacedBlock(ramp, 10, 5, 8, 4, 2.0, -1.0, out.data()));
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(out[y * 8 + x], ramp.At(10 + x - 2, 5 + y + 1));
  }
  // Cubic weights reproduce a linear function exactly.
  FloatPlane linear = ramp;
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 32; ++x) linear.samples[y * 32 + x] = static_cast<float>(3 * x + 7 * y);
  }
  ASSERT_TRUE(SampleDisplacedBlock(linear, 10, 5, 8, 4, 0.375, -1.625, out.data()));
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 8; ++x) EXPECT_NEAR(out[y * 8 + x], 3 * (10 + x - 0.375) + 7 * (5 + y + 1.625), 1e-3);
  }
  // Taps outside the plane are refused, on every side.
  EXPECT_FALSE(SampleDisplacedBlock(ramp, 1, 5, 8, 4, 0.5, 0.0, out.data()));
  EXPECT_FALSE(SampleDisplacedBlock(ramp, 22, 5, 8, 4, -1.5, 0.0, out.data()));
  EXPECT_FALSE(SampleDisplacedBlock(ramp, 10, 1, 8, 4, 0.0, 0.25, out.data()));
  EXPECT_FALSE(SampleDisplacedBlock(ramp, 10, 11, 8, 4, 0.0, -0.25, out.data()));
}

TEST(EstimateBlocks, BlockRefinementFindsFractionalDisplacementsDespiteAFade) {
  const FloatPlane reference = MakePlane(96, 64, 0.0, 0.0);
  const struct {
    double dx, dy, gain, offset;
  } cases[] = {{0.375, -0.25, 1.0, 0.0}, {-1.6, 0.9, 1.0, 0.0}, {2.2, -1.3, 0.6, 0.1}, {-0.125, 0.125, 1.3, -0.2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
    const FloatPlane moved = MakePlane(96, 64, c.dx, c.dy, c.gain, c.offset);
    double dx = std::round(c.dx), dy = std::round(c.dy), correlation = 0.0;
    ASSERT_TRUE(RefineBlockDisplacement(reference, moved, 24, 16, 48, 32, &dx, &dy, 0.9, &correlation));
    EXPECT_NEAR(dx, c.dx, 0.02);
    EXPECT_NEAR(dy, c.dy, 0.02);
    EXPECT_GT(correlation, 0.99);
  }
}

// Bottom-field planes (of pyramid level `level`) showing the top field's
// picture displaced by (dx, dy) (level 0 units), except in the coder's cells
// picked by `merged` (by cell column and row on the full-size field), where
// the two fields coincide.
template <typename Merged>
FloatPlane CodedBottomField(int32_t width, int32_t height, int32_t level, int32_t originX, int32_t originY, double dx,
                            double dy, Merged merged) {
  const FloatPlane apart = MakePlane(width, height, std::ldexp(dx, -level), std::ldexp(dy, -level));
  const FloatPlane together = MakePlane(width, height, 0.0, std::ldexp(-0.5, -level));
  FloatPlane bottom = apart;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (merged(((x << level) + originX) / estimate_tuning::kCoderCellWidth,
                 ((y << level) + originY) / estimate_tuning::kCoderCellHeight)) {
        bottom.samples[static_cast<size_t>(y) * width + x] = together.At(x, y);
      }
    }
  }
  return bottom;
}

TEST(EstimateBlocks, CellsWhereACoderMergedTheFieldsAreLeftOutOfTheBlock) {
  const FloatPlane top = MakePlane(128, 64, 0.0, 0.0);
  const Block block{16, 8, 64, 32, 0.0};
  const auto someMerged = [](int32_t cx, int32_t cy) { return (cx * 3 + cy * 5) % 7 < 3; };
  const struct {
    int32_t level, originX, originY;
    double dx, dy;
  } cases[] = {{0, 0, 0, 1.5, 0.25}, {0, 8, 4, -2.0, -0.75}, {1, 0, 6, 2.5, 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", origin " + std::to_string(c.originX) + "," +
                 std::to_string(c.originY));
    const FloatPlane bottom = CodedBottomField(128, 64, c.level, c.originX, c.originY, c.dx, c.dy, someMerged);
    // Measured whole, the block is pulled towards coincidence.
    double x = std::ldexp(c.dx, -c.level), y = std::ldexp(c.dy, -c.level), correlation = 0.0;
    ASSERT_TRUE(RefineBlockDisplacement(top, bottom, block.left, block.top, block.width, block.height, &x, &y, 0.0,
                                        &correlation));
    const double wholeX = std::ldexp(x, c.level), wholeY = std::ldexp(y, c.level);
    EXPECT_GT(std::hypot(wholeX - c.dx, wholeY - c.dy), 0.1);
    double dx = wholeX, dy = wholeY;
    ASSERT_TRUE(RemeasureWithoutMergedCells(top, bottom, block, c.level, c.originX, c.originY, &dx, &dy));
    // Within 0.03 of the level's samples: the gradients and taps at a kept
    // cell's edge reach into the merged one next to it.
    EXPECT_NEAR(dx, c.dx, std::ldexp(0.03, c.level));
    EXPECT_NEAR(dy, c.dy, std::ldexp(0.03, c.level));
  }
  // With no cell merged, or nearly all, the block keeps its measurement.
  for (const auto& merged :
       {std::function<bool(int32_t, int32_t)>([](int32_t, int32_t) { return false; }),
        std::function<bool(int32_t, int32_t)>([](int32_t cx, int32_t cy) { return cx + cy > 2; })}) {
    const FloatPlane bottom = CodedBottomField(128, 64, 0, 0, 0, 1.5, 0.25, merged);
    double dx = 1.0, dy = 0.125;
    ASSERT_TRUE(RemeasureWithoutMergedCells(top, bottom, block, 0, 0, 0, &dx, &dy));
    EXPECT_EQ(dx, 1.0);
    EXPECT_EQ(dy, 0.125);
  }
}

TEST(EstimateBlocks, BlockinessSeesACodersGridButNotBoxesDrawnOnIt) {
  const FloatPlane smooth = MakePlane(720, 240, 0.0, 0.0);
  // A coder's grid: every 8 × 8 block a little brighter or darker.
  FloatPlane coded = smooth;
  // Graphics with hard edges on the grid: a caption's band across the whole
  // width, a logo and a box.
  FloatPlane boxes = smooth;
  const struct {
    int32_t left, top, width, height;
  } drawn[] = {{0, 184, 720, 24}, {600, 16, 80, 40}, {40, 40, 120, 56}};
  for (int32_t y = 0; y < 240; ++y) {
    for (int32_t x = 0; x < 720; ++x) {
      const size_t i = static_cast<size_t>(y) * 720 + x;
      coded.samples[i] += static_cast<float>(0.02 * (((x / 8) * 7 + (y / 8) * 3) % 5 - 2));
      for (const auto& box : drawn) {
        if (x >= box.left && x < box.left + box.width && y >= box.top && y < box.top + box.height) {
          boxes.samples[i] = 0.8f;
        }
      }
    }
  }
  const PictureArea whole{0, 0, 720, 240};
  EXPECT_LT(std::fabs(Blockiness(smooth, whole)), estimate_tuning::kUncodedBlockiness);
  EXPECT_GT(Blockiness(coded, whole), 2.0 * estimate_tuning::kCodedBlockiness);
  EXPECT_LT(Blockiness(boxes, whole), estimate_tuning::kCodedBlockiness);
}

TEST(EstimateBlocks, StraightEdgesWithoutCornersAreRefused) {
  // Horizontal bands only: a horizontal displacement cannot be seen.
  FloatPlane bands;
  bands.width = 96;
  bands.height = 64;
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t x = 0; x < 96; ++x) bands.samples.push_back(static_cast<float>(0.5 + 0.3 * std::sin(0.4 * y)));
  }
  double dx = 0.0, dy = 0.0, correlation = 0.0;
  EXPECT_FALSE(RefineBlockDisplacement(bands, bands, 24, 16, 48, 32, &dx, &dy, 0.5, &correlation));
}

TEST(EstimateBlocks, FieldsAreEveryOtherRowAndThePlaneTranslationIsFoundCoarseToFine) {
  const float frame[] = {0, 1, 2, 10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42};
  const LumaPlaneView view{frame, SampleFormat::kFloat, 3, 5, 3, 0.5f};
  const FloatPlane top = ExtractField(view, 0);
  const FloatPlane bottom = ExtractField(view, 1);
  EXPECT_EQ(top.height, 3);
  EXPECT_EQ(bottom.height, 2);
  EXPECT_EQ(top.At(1, 2), 20.5f);
  EXPECT_EQ(bottom.At(2, 1), 16.0f);
  // A displacement of many pixels: found by the coarse search, refined.
  const FloatPlane reference = MakePlane(320, 160, 0.0, 0.0);
  const FloatPlane moved = MakePlane(320, 160, -13.625, 6.25);
  double dx = 0.0, dy = 0.0;
  ASSERT_TRUE(MeasurePlaneTranslation(reference, moved, 32.0, &dx, &dy));
  EXPECT_NEAR(dx, -13.625, 0.03);
  EXPECT_NEAR(dy, 6.25, 0.03);
}

// ---- The command ----

// --auto's exit status when it is not confident enough to filter.
constexpr int kNotConfidentStatus = 3;

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

CorpusCase SmallCase(const char* name, int32_t right, int32_t down) {
  CorpusCase c;
  c.name = name;
  c.frames = 12;
  c.misalignRight = right;
  c.misalignDown = down;
  return c;
}

std::vector<CorpusCase> CommandCases() {
  std::vector<CorpusCase> cases;
  cases.push_back(SmallCase("still, aligned", 0, 0));
  cases.push_back(SmallCase("still, misaligned", 21, 3));
  CorpusCase c = SmallCase("steady pan, aligned", 0, 0);
  c.motion = CorpusMotion::kPan;
  c.speedX = 5.0;
  c.speedY = -1.5;
  cases.push_back(c);
  c = SmallCase("steady pan, misaligned", -13, 7);
  c.motion = CorpusMotion::kPan;
  c.speedX = -7.0;
  c.speedY = 2.0;
  cases.push_back(c);
  c = SmallCase("accelerating pan", 6, -2);
  c.motion = CorpusMotion::kAccelerate;
  c.speedX = -2.0;
  c.acceleration = 0.8;
  cases.push_back(c);
  c = SmallCase("reversing pan", -3, 5);
  c.motion = CorpusMotion::kReverse;
  c.speedX = 6.0;
  c.speedY = 2.0;
  cases.push_back(c);
  c = SmallCase("zoom", 9, 1);
  c.motion = CorpusMotion::kZoom;
  c.zoomPerFrame = 0.008;
  cases.push_back(c);
  c = SmallCase("objects over a still background", 40, -9);
  c.motion = CorpusMotion::kObjects;
  c.speedX = 6.0;
  c.speedY = 1.0;
  cases.push_back(c);
  c = SmallCase("progressive frames, varying motion", 2, -5);
  c.timing = CorpusTiming::kProgressive;
  c.motion = CorpusMotion::kReverse;
  c.speedX = 5.0;
  c.speedY = 1.0;
  cases.push_back(c);
  c = SmallCase("bottom field first, shaking", -7, 7);
  c.timing = CorpusTiming::kBottomFirst;
  c.interlaceTag = 'b';
  c.motion = CorpusMotion::kShake;
  c.speedX = 3.0;
  c.speedY = 1.5;
  cases.push_back(c);
  c = SmallCase("logo, inset and bars over a pan", 13, -7);
  c.motion = CorpusMotion::kAccelerate;
  c.speedX = 2.0;
  c.acceleration = 0.5;
  c.logo = true;
  c.inset = true;
  c.letterbox = true;
  cases.push_back(c);
  // The bars' edges are the same in both fields: measured with the picture,
  // they would hold the whole-field match near no vertical misalignment.
  c = SmallCase("letterbox, far off vertically, shaking", 31, 15);
  c.motion = CorpusMotion::kShake;
  c.speedX = 3.0;
  c.speedY = 3.0;
  c.letterbox = true;
  c.gain = 0.45;
  c.contrast = 0.55;
  cases.push_back(c);
  c = SmallCase("noise, fade", -6, 0);
  c.motion = CorpusMotion::kReverse;
  c.speedX = 3.0;
  c.noise = 4.0;
  c.fade = true;
  cases.push_back(c);
  c = SmallCase("4:2:2 10-bit", -90, 20);
  c.chroma = ChromaLayout::k422;
  c.bitDepth = 10;
  c.motion = CorpusMotion::kShake;
  c.speedX = 2.0;
  c.speedY = 1.0;
  cases.push_back(c);
  // NTSC DV: 4:1:1, bottom field first.
  c = SmallCase("4:1:1 bottom field first", 11, -3);
  c.chroma = ChromaLayout::k411;
  c.timing = CorpusTiming::kBottomFirst;
  c.interlaceTag = 'b';
  c.motion = CorpusMotion::kReverse;
  c.speedX = 4.0;
  c.speedY = 1.0;
  cases.push_back(c);
  c = SmallCase("mono 16-bit, cut between fields", 1, 1);
  c.chroma = ChromaLayout::kMono;
  c.bitDepth = 16;
  c.motion = CorpusMotion::kReverse;
  c.speedX = 4.0;
  c.cutFrame = 5;
  c.cutBetweenFields = true;
  cases.push_back(c);
  // What it cannot tell: a low confidence and a message.
  c = SmallCase("black", 5, 0);
  c.contrast = 0.0;
  c.level = 0.0;
  c.expectUncertain = true;
  cases.push_back(c);
  c = SmallCase("one frame of a pan", -40, 9);
  c.frames = 1;
  c.motion = CorpusMotion::kPan;
  c.speedX = 4.0;
  c.expectUncertain = true;
  cases.push_back(c);
  c = SmallCase("progressive steady pan tagged interlaced", 2, -5);
  c.timing = CorpusTiming::kProgressive;
  c.motion = CorpusMotion::kPan;
  c.speedX = 6.0;
  c.expectUncertain = true;
  cases.push_back(c);
  return cases;
}

TEST(EstimateCommand, FindsTheKnownMisalignmentOfEveryClip) {
  ScratchDirectory scratch;
  uint32_t seed = 101;
  for (CorpusCase c : CommandCases()) {
    SCOPED_TRACE(c.name);
    c.seed = seed++;
    const std::string path = scratch.File("clip.y4m");
    std::string error;
    ASSERT_TRUE(WriteCorpusClip(c, path, &error)) << error;
    const CommandResult result = RunShell(ToolCommand() + " estimate --json " + Quoted(path), scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EstimateJson json;
    ASSERT_TRUE(ParseEstimateJson(result.out, &json)) << result.out;
    EXPECT_EQ(json.topH, 0);
    EXPECT_EQ(json.topV, 0);
    if (c.expectUncertain) {
      EXPECT_LT(json.confidence, 0.5) << result.out;
      EXPECT_NE(json.message, "") << result.out;
      continue;
    }
    EXPECT_EQ(json.bottomH, CorrectionBottomH(c)) << result.out;
    EXPECT_EQ(json.bottomV, CorrectionBottomV(c)) << result.out;
    if (c.motion != CorpusMotion::kPan) {
      EXPECT_GE(json.confidence, 0.5) << result.out;
    }
    if (c.timing == CorpusTiming::kProgressive) {
      EXPECT_EQ(json.timing, "progressive");
    }
  }
}

// A clip joined from two captures at frame 24 of 48, misaligned by -13, 5
// eighths before the cut and by 11, -3 after it (as the estimate's
// stretches count them).
CorpusCase ClipChangingAtACut() {
  CorpusCase c = SmallCase("changes at frame 24", -13, 5);
  c.frames = 48;
  c.motion = CorpusMotion::kReverse;
  c.speedX = 4.0;
  c.speedY = 1.0;
  c.cutFrame = 24;
  c.misalignmentChanges = true;
  c.laterMisalignRight = 11;
  c.laterMisalignDown = -3;
  c.seed = 77;
  return c;
}

// A clip joined from two captures: the misalignment changes at the cut. One
// setting cannot fit it, so the answer must not be trusted, and the report
// names both stretches with their own misalignments.
TEST(EstimateCommand, AMisalignmentThatChangesAtACutIsReportedAsStretches) {
  ScratchDirectory scratch;
  const CorpusCase c = ClipChangingAtACut();
  std::string error;
  ASSERT_TRUE(WriteCorpusClip(c, scratch.File("in.y4m"), &error)) << error;
  const CommandResult result = RunShell(ToolCommand() + " estimate --json in.y4m", scratch.path);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EstimateJson json;
  ASSERT_TRUE(ParseEstimateJson(result.out, &json)) << result.out;
  EXPECT_LT(json.confidence, 0.5) << result.out;
  // [first, last, right, down] per stretch, in eighths.
  const size_t at = result.out.find("\"stretches\": [[");
  ASSERT_NE(at, std::string::npos) << result.out;
  long first[2], last[2], right[2], down[2];
  ASSERT_EQ(std::sscanf(result.out.c_str() + at, "\"stretches\": [[%ld, %ld, %ld, %ld], [%ld, %ld, %ld, %ld]]",
                        &first[0], &last[0], &right[0], &down[0], &first[1], &last[1], &right[1], &down[1]),
            8)
      << result.out;
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(last[1], 47);
  // The change lies between two sampled frames around the cut.
  EXPECT_LE(std::abs(last[0] + 1 - 24), 5) << result.out;
  EXPECT_EQ(first[1], last[0] + 1);
  EXPECT_EQ(right[0], -13);
  EXPECT_EQ(down[0], 5);
  EXPECT_EQ(right[1], 11);
  EXPECT_EQ(down[1], -3);
}

// An unsure answer on frames no block coder left its grid in is measured
// again on more pairs: a file sampled denser, a pipe on the pairs its read
// held and thinned away. A sure one rests on the pairs sampled first.
TEST(EstimateCommand, AnUnsureAnswerIsMeasuredAgainOnMorePairs) {
  ScratchDirectory scratch;
  CorpusCase sure = SmallCase("still, misaligned", 21, 3);
  sure.frames = 48;
  std::string error;
  ASSERT_TRUE(WriteCorpusClip(sure, scratch.File("sure.y4m"), &error)) << error;
  ASSERT_TRUE(WriteCorpusClip(ClipChangingAtACut(), scratch.File("unsure.y4m"), &error)) << error;
  const std::string tool = ToolCommand() + " estimate --json";
  // The pairs sampled spread and sampled denser, on 48 frames and on 30. A
  // pipe's read holds as many pairs as its bound allows: more than the spread
  // ones on 48 frames, at most one per frame.
  const int32_t spread = kEstimatePairs;
  const int32_t denser = static_cast<int32_t>(SampledOffsets(48, SampleDensity::kDenser).size());
  const int32_t denserOf30 = static_cast<int32_t>(SampledOffsets(30, SampleDensity::kDenser).size());
  ASSERT_GT(denser, spread);
  ASSERT_GT(denserOf30, spread);
  const struct {
    std::string command;
    bool unsure;
    int32_t fewestPairs, mostPairs;
  } cases[] = {{tool + " sure.y4m", false, spread, spread},
               {"cat sure.y4m | " + tool + " -", false, spread, spread},
               {tool + " unsure.y4m", true, denser, denser},
               {"cat unsure.y4m | " + tool + " -", true, spread + 1, 47},
               {tool + " --frames 0:29 unsure.y4m", true, denserOf30, denserOf30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const CommandResult result = RunShell(c.command, scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EstimateJson json;
    ASSERT_TRUE(ParseEstimateJson(result.out, &json)) << result.out;
    EXPECT_EQ(json.confidence < kMorePairsBelowConfidence, c.unsure) << result.out;
    const size_t at = result.out.find("\"frames-sampled\": ");
    ASSERT_NE(at, std::string::npos) << result.out;
    const int32_t pairs = std::atoi(result.out.c_str() + at + std::strlen("\"frames-sampled\": "));
    EXPECT_GE(pairs, c.fewestPairs) << result.out;
    EXPECT_LE(pairs, c.mostPairs) << result.out;
  }
}

// The shifts that `--auto` reports on stderr, as filter options.
std::string ChosenOptions(const std::string& err) {
  const std::string prefix = "zelvane --auto: ";
  const size_t start = err.find(prefix);
  if (start == std::string::npos) return "";
  const size_t end = err.find(" (confidence", start);
  return err.substr(start + prefix.size(), end - start - prefix.size());
}

// --frames A:B measures one stretch, counted as the filter's --frames counts:
// each side of the cut gets its own misalignment.
TEST(EstimateCommand, FramesMeasuresOneStretchOfTheClip) {
  ScratchDirectory scratch;
  const CorpusCase c = ClipChangingAtACut();
  std::string error;
  ASSERT_TRUE(WriteCorpusClip(c, scratch.File("in.y4m"), &error)) << error;
  const struct {
    const char* frames;
    int32_t bottomH, bottomV;
    const char* counted;
  } cases[] = {{"0:23", 13, -5, "frames 0 to 23 (24 frames)"},
               {"24:47", -11, 3, "frames 24 to 47 (24 frames)"},
               {"30:400", -11, 3, "frames 30 to 47 (18 frames)"}};
  for (const auto& stretch : cases) {
    SCOPED_TRACE(stretch.frames);
    for (const std::string& feed : {std::string("in.y4m"), std::string("< in.y4m"), std::string("< <(cat in.y4m)")}) {
      SCOPED_TRACE(feed);
      const CommandResult json =
          RunShell(ToolCommand() + " estimate --json --frames " + stretch.frames + " " + feed, scratch.path);
      ASSERT_EQ(json.exitCode, 0) << json.err;
      EstimateJson parsed;
      ASSERT_TRUE(ParseEstimateJson(json.out, &parsed)) << json.out;
      EXPECT_EQ(parsed.bottomH, stretch.bottomH) << json.out;
      EXPECT_EQ(parsed.bottomV, stretch.bottomV) << json.out;
      EXPECT_GE(parsed.confidence, 0.5) << json.out;
    }
    const CommandResult text =
        RunShell(ToolCommand() + " estimate --frames " + stretch.frames + " in.y4m", scratch.path);
    EXPECT_NE(text.out.find(std::string("720x480, ") + stretch.counted + ", "), std::string::npos) << text.out;
  }
}

// --auto takes the estimate's --timing and --apply-to: on a bottom-first pan
// tagged top-first it chooses what `estimate` does with the same options,
// and filters with it, from a file and from a pipe.
TEST(EstimateCommand, AutoTakesTheTimingAndTheFieldToCorrect) {
  ScratchDirectory scratch;
  CorpusCase c = SmallCase("bottom first, steady pan, tagged top first", 9, -3);
  c.timing = CorpusTiming::kBottomFirst;
  c.motion = CorpusMotion::kPan;
  c.speedX = 6.0;
  c.speedY = 2.0;
  std::string error;
  ASSERT_TRUE(WriteCorpusClip(c, scratch.File("in.y4m"), &error)) << error;
  const CommandResult estimate =
      RunShell(ToolCommand() + " estimate --json --timing bff --apply-to top in.y4m", scratch.path);
  EstimateJson json;
  ASSERT_TRUE(ParseEstimateJson(estimate.out, &json)) << estimate.out;
  EXPECT_EQ(json.topH, 9);
  EXPECT_EQ(json.topV, -3);
  EXPECT_EQ(json.bottomH, 0);
  const CommandResult manual = RunShell(ToolCommand() + " --top-h 9 --top-v -3 in.y4m manual.y4m", scratch.path);
  ASSERT_EQ(manual.exitCode, 0) << manual.err;
  for (const std::string& command :
       {ToolCommand() + " --auto --timing bff --apply-to top in.y4m auto.y4m",
        "cat in.y4m | " + ToolCommand() + " --auto --timing=bff --apply-to=top > auto.y4m"}) {
    SCOPED_TRACE(command);
    const CommandResult result = RunShell(command, scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ChosenOptions(result.err), "--top-h 9 --top-v -3") << result.err;
    EXPECT_TRUE(ReadFileBytes(scratch.File("auto.y4m")) == ReadFileBytes(scratch.File("manual.y4m")));
  }
}

// Film given with --timing on a clip too short to tell its film frames apart
// is measured on every frame, with a reason and a low confidence, rather than
// on none.
TEST(EstimateCommand, FilmGivenOnTooFewFramesIsMeasuredOnEveryFrame) {
  ScratchDirectory scratch;
  CorpusCase c = SmallCase("three frames", -6, 2);
  c.frames = 3;
  c.motion = CorpusMotion::kShake;
  c.speedX = 2.0;
  c.seed = 31;
  std::string error;
  ASSERT_TRUE(WriteCorpusClip(c, scratch.File("in.y4m"), &error)) << error;
  const CommandResult result = RunShell(ToolCommand() + " estimate --json --timing telecine in.y4m", scratch.path);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EstimateJson json;
  ASSERT_TRUE(ParseEstimateJson(result.out, &json)) << result.out;
  EXPECT_LT(json.confidence, 0.5);
  EXPECT_NE(json.message.find("every frame"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("\"measurements\": 0,"), std::string::npos) << result.out;
}

// Test patterns and bars have hard edges on whole row pairs, so their fields
// look like one picture a half line off. Nothing in them is misaligned: the
// estimate must not correct them with any confidence, tagged interlaced or
// not.
TEST(EstimateCommand, CleanTestPatternsGetNoConfidentCorrection) {
  ScratchDirectory scratch;
  ASSERT_EQ(RunShell("command -v ffmpeg", scratch.path).exitCode, 0) << "ffmpeg is needed: apt-get install ffmpeg";
  const char* sources[] = {"testsrc2=size=720x480", "smptebars=size=720x480", "smptehdbars=size=1280x720",
                           "yuvtestsrc=size=720x480", "testsrc=size=720x480"};
  for (const char* source : sources) {
    for (const char* field : {"setfield=tff", "setfield=prog"}) {
      SCOPED_TRACE(std::string(source) + " " + field);
      const CommandResult result =
          RunShell(std::string("ffmpeg -v error -f lavfi -i ") + source + ":rate=30000/1001:duration=1 -vf " + field +
                       " -pix_fmt yuv420p -f yuv4mpegpipe - | " + ToolCommand() + " estimate --json -",
                   scratch.path);
      ASSERT_EQ(result.exitCode, 0) << result.err;
      EstimateJson json;
      ASSERT_TRUE(ParseEstimateJson(result.out, &json)) << result.out;
      const bool corrects = json.bottomH != 0 || json.bottomV != 0 || json.topH != 0 || json.topV != 0;
      if (corrects) {
        EXPECT_LT(json.confidence, 0.5) << result.out;
      }
    }
  }
}

TEST(EstimateCommand, JsonKeysComeInAFixedOrderAndTheTextNamesOptionsAndTrackBars) {
  ScratchDirectory scratch;
  const CorpusCase c = SmallCase("still", 21, 3);
  std::string error;
  ASSERT_TRUE(WriteCorpusClip(c, scratch.File("in.y4m"), &error)) << error;
  const CommandResult json = RunShell(ToolCommand() + " estimate --json < in.y4m", scratch.path);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const char* keys[] = {"top-h",
                        "top-v",
                        "bottom-h",
                        "bottom-v",
                        "confidence",
                        "misalignment-h",
                        "misalignment-v",
                        "timing",
                        "timing-measured",
                        "frames",
                        "frames-sampled",
                        "measurements",
                        "combing-before",
                        "combing-after",
                        "message",
                        "timing-given",
                        "timing-contradicts-expected",
                        "stretches",
                        "notes"};
  size_t position = 0;
  for (const char* key : keys) {
    const size_t found = json.out.find(std::string("\"") + key + "\":", position);
    ASSERT_NE(found, std::string::npos) << key << " in " << json.out;
    position = found;
  }
  EXPECT_EQ(json.out.rfind("{\"top-h\": 0, \"top-v\": 0, \"bottom-h\": -21, \"bottom-v\": -3, ", 0), 0u) << json.out;
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1);

  const CommandResult text = RunShell(ToolCommand() + " estimate in.y4m", scratch.path);
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("tool options: --bottom-h -21 --bottom-v -3\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("2 縦(BOT) = -3, 3 横(BOT) = -21"), std::string::npos) << text.out;
  double before = 0.0, after = 0.0;
  const size_t combing = text.out.find("before ");
  ASSERT_NE(combing, std::string::npos);
  ASSERT_EQ(std::sscanf(text.out.c_str() + combing, "before %lf, after %lf", &before, &after), 2);
  EXPECT_GT(before, 1.0);
  EXPECT_LT(after, 0.2 * before);

  const CommandResult top = RunShell(ToolCommand() + " estimate --json --apply-to top in.y4m", scratch.path);
  EstimateJson onTop;
  ASSERT_TRUE(ParseEstimateJson(top.out, &onTop)) << top.out;
  EXPECT_EQ(onTop.topH, 21);
  EXPECT_EQ(onTop.topV, 3);
  EXPECT_EQ(onTop.bottomH, 0);
  EXPECT_EQ(onTop.bottomV, 0);
}

// The text says where the bottom field sits in words, the JSON in signs:
// both must tell the clip's true direction, on both axes and both ways.
TEST(EstimateCommand, TheTextNamesTheDirectionTheJsonSignGives) {
  ScratchDirectory scratch;
  const struct {
    int32_t right, down;  // eighths, as the clip is made
    const char* horizontal;
    const char* vertical;
  } cases[] = {{21, 3, "right", "low"}, {-13, -5, "left", "high"}, {11, -6, "right", "high"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.horizontal) + " and " + c.vertical);
    CorpusCase clip = SmallCase("still", c.right, c.down);
    std::string error;
    ASSERT_TRUE(WriteCorpusClip(clip, scratch.File("in.y4m"), &error)) << error;
    const CommandResult json = RunShell(ToolCommand() + " estimate --json in.y4m", scratch.path);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const size_t at = json.out.find("\"misalignment-h\": ");
    ASSERT_NE(at, std::string::npos) << json.out;
    double h = 0.0, v = 0.0;
    ASSERT_EQ(std::sscanf(json.out.c_str() + at, "\"misalignment-h\": %lf, \"misalignment-v\": %lf", &h, &v), 2);
    EXPECT_EQ(h > 0, c.right > 0) << json.out;
    EXPECT_EQ(v > 0, c.down > 0) << json.out;

    const CommandResult text = RunShell(ToolCommand() + " estimate in.y4m", scratch.path);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const size_t sits = text.out.find("sits ");
    ASSERT_NE(sits, std::string::npos) << text.out;
    double pixels = 0.0, lines = 0.0;
    char horizontal[16] = {}, vertical[16] = {};
    ASSERT_EQ(std::sscanf(text.out.c_str() + sits, "sits %lf pixel %15s and %lf field line %15s", &pixels, horizontal,
                          &lines, vertical),
              4)
        << text.out;
    EXPECT_STREQ(horizontal, c.horizontal) << text.out;
    EXPECT_STREQ(vertical, c.vertical) << text.out;
    EXPECT_NEAR(pixels, std::fabs(h), 0.001);
    EXPECT_NEAR(lines, std::fabs(v), 0.001);
  }
}

TEST(EstimateCommand, PipesAndFramesOfUnequalLengthAreSampledInConsecutivePairs) {
  // Without seeking the sampler thins pairs as the stream goes on; a pair
  // that is not two consecutive frames doubles the motion and shows in the
  // answer of a clip that moves.
  ScratchDirectory scratch;
  CorpusCase c = SmallCase("reversing pan", -13, 5);
  c.width = 352;
  c.height = 288;
  c.frames = 41;
  c.motion = CorpusMotion::kReverse;
  c.speedX = 5.0;
  c.speedY = 1.5;
  std::string error;
  ASSERT_TRUE(WriteCorpusClip(c, scratch.File("in.y4m"), &error)) << error;
  Y4mClip clip = ParseClip(ReadFileBytes(scratch.File("in.y4m")));
  for (size_t i = 1; i < clip.frames.size(); i += 3) clip.frames[i].parameters = " XNOTE=" + std::string(i % 7, 'x');
  WriteFileBytes(scratch.File("parameters.y4m"), SerializeClip(clip));
  const std::string tool = ToolCommand() + " estimate --json";
  for (const std::string& command :
       {"cat in.y4m | " + tool, "cat parameters.y4m | " + tool, tool + " parameters.y4m", tool + " in.y4m"}) {
    SCOPED_TRACE(command);
    const CommandResult result = RunShell(command, scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EstimateJson json;
    ASSERT_TRUE(ParseEstimateJson(result.out, &json)) << result.out;
    EXPECT_EQ(json.bottomH, 13) << result.out;
    EXPECT_EQ(json.bottomV, -5) << result.out;
    EXPECT_NE(result.out.find("\"frames\": 41, \"frames-sampled\": " + std::to_string(kEstimatePairs) + ","),
              std::string::npos)
        << result.out;
  }
}

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;
  double Luma(int32_t x, int32_t y) const {
    const uint8_t* p = rgb.data() + 3 * (static_cast<size_t>(y) * width + x);
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  }
};

Picture ReadPicture(const std::string& path) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    ADD_FAILURE() << "cannot read " << path;
    return picture;
  }
  png.format = PNG_FORMAT_RGB;
  picture.width = static_cast<int32_t>(png.width);
  picture.height = static_cast<int32_t>(png.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, picture.rgb.data(), 0, nullptr) == 0) ADD_FAILURE() << png.message;
  return picture;
}

// Combing of one half of an estimate preview, on its unzoomed pixels.
double PanelCombing(const Picture& picture, int32_t panel, int32_t zoom) {
  const int32_t width = (picture.width - 8) / 2 / zoom;
  const int32_t height = (picture.height - 22) / zoom;
  const int32_t left = panel * (width * zoom + 8);
  double sum = 0.0;
  for (int32_t y = 1; y + 1 < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const auto at = [&](int32_t row) { return picture.Luma(left + x * zoom, 22 + row * zoom); };
      sum += std::fabs(2 * at(y) - at(y - 1) - at(y + 1));
    }
  }
  return sum / (width * (height - 2));
}

// Whether a row of the label strip has white (text) pixels in a half.
bool Labelled(const Picture& picture, int32_t panel) {
  const int32_t half = (picture.width - 8) / 2;
  for (int32_t y = 0; y < 22; ++y) {
    for (int32_t x = panel * (half + 8); x < panel * (half + 8) + half; ++x) {
      if (picture.Luma(x, y) > 250) return true;
    }
  }
  return false;
}

// The preview shows the most combed area of the frames measured, zoomed,
// under "before" and "after" labels. Where the answer is right the after
// half has lost the combing; where it is wrong (a bottom-first pan read as
// top-first) the after half still combs, so the picture shows the error.
TEST(EstimateCommand, PreviewShowsTheMostCombedAreaSoThatAWrongAnswerShows) {
  ScratchDirectory scratch;
  // Still, so that all its combing is the misalignment's.
  CorpusCase right = SmallCase("still", -21, 3);
  right.width = 320;
  right.height = 240;
  right.frames = 6;
  CorpusCase right411 = right;
  right411.name += ", 4:1:1";
  right411.chroma = ChromaLayout::k411;
  CorpusCase wrong = SmallCase("bottom first, steady pan, tagged top first", 9, -3);
  wrong.timing = CorpusTiming::kBottomFirst;
  wrong.motion = CorpusMotion::kPan;
  wrong.speedX = 6.0;
  wrong.speedY = 2.0;
  const struct {
    const CorpusCase& clip;
    const char* zoom;
    int32_t zoomFactor;
    bool answerRight;
  } cases[] = {{right, "", 4, true}, {right411, "", 4, true}, {wrong, " --preview-zoom 2", 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clip.name);
    std::string error;
    ASSERT_TRUE(WriteCorpusClip(c.clip, scratch.File("in.y4m"), &error)) << error;
    const CommandResult result =
        RunShell(ToolCommand() + " estimate --preview p.png" + c.zoom + " in.y4m", scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("preview: p.png (frame "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("most combed 160x120 area at "), std::string::npos) << result.out;
    const Picture picture = ReadPicture(scratch.File("p.png"));
    EXPECT_EQ(picture.width, 2 * c.zoomFactor * 160 + 8);
    EXPECT_EQ(picture.height, 22 + c.zoomFactor * 120);
    EXPECT_TRUE(Labelled(picture, 0));
    EXPECT_TRUE(Labelled(picture, 1));
    const double before = PanelCombing(picture, 0, c.zoomFactor);
    const double after = PanelCombing(picture, 1, c.zoomFactor);
    // The most combed area combs more than the frame does on the whole.
    double wholeFrame = 0.0;
    const size_t combing = result.out.find("): before ");
    ASSERT_EQ(std::sscanf(result.out.c_str() + combing, "): before %lf", &wholeFrame), 1) << result.out;
    EXPECT_GT(before, wholeFrame);
    if (c.answerRight) {
      EXPECT_LT(after, 0.4 * before) << before << " " << after;
    } else {
      EXPECT_GT(after, 0.7 * before) << before << " " << after;
    }
  }
}

// A bottom-first clip tagged top-first. Where the motion varies the clip
// shows its timing; a steady pan fits every timing, and only --timing gives
// the right answer. Either way the given timing is reported as given.
TEST(EstimateCommand, TimingOptionGivesTheFieldTimingTheTagGetsWrong) {
  ScratchDirectory scratch;
  CorpusCase shaking = SmallCase("bottom first, shaking, tagged top first", -7, 5);
  shaking.timing = CorpusTiming::kBottomFirst;
  shaking.motion = CorpusMotion::kShake;
  shaking.speedX = 3.0;
  shaking.speedY = 1.5;
  CorpusCase pan = SmallCase("bottom first, steady pan, tagged top first", 9, -3);
  pan.timing = CorpusTiming::kBottomFirst;
  pan.motion = CorpusMotion::kPan;
  pan.speedX = 6.0;
  pan.speedY = 2.0;
  for (const CorpusCase& c : {shaking, pan}) {
    SCOPED_TRACE(c.name);
    std::string error;
    ASSERT_TRUE(WriteCorpusClip(c, scratch.File("in.y4m"), &error)) << error;
    const CommandResult given = RunShell(ToolCommand() + " estimate --json --timing bff in.y4m", scratch.path);
    ASSERT_EQ(given.exitCode, 0) << given.err;
    EstimateJson json;
    ASSERT_TRUE(ParseEstimateJson(given.out, &json)) << given.out;
    EXPECT_EQ(json.bottomH, CorrectionBottomH(c)) << given.out;
    EXPECT_EQ(json.bottomV, CorrectionBottomV(c)) << given.out;
    EXPECT_EQ(json.timing, "interlaced-bottom-first");
    EXPECT_NE(given.out.find("\"timing-given\": true"), std::string::npos) << given.out;
    const CommandResult fromTag = RunShell(ToolCommand() + " estimate --json --timing auto in.y4m", scratch.path);
    EXPECT_NE(fromTag.out.find("\"timing-given\": false"), std::string::npos) << fromTag.out;
    if (c.motion == CorpusMotion::kPan) {
      EstimateJson tagged;
      ASSERT_TRUE(ParseEstimateJson(fromTag.out, &tagged)) << fromTag.out;
      EXPECT_NE(tagged.bottomH, json.bottomH) << fromTag.out;
    }
  }
}

// The note that tells the user to retag the stream comes only with an answer
// trusted enough: where noise swamps faint detail, the measurements that
// showed another timing are no ground for changing the stream.
TEST(EstimateCommand, ATimingContradictingTheTagIsReportedOnlyWithATrustedAnswer) {
  ScratchDirectory scratch;
  const struct {
    const char* name;
    double noise;
    double contrast;
    bool noted;
  } cases[] = {
      {"clean", 0.0, 1.0, true},
      {"faint and noisy", 5.0, 0.15, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CorpusCase shaking = SmallCase("bottom first, shaking, tagged top first", -7, 5);
    shaking.timing = CorpusTiming::kBottomFirst;
    shaking.motion = CorpusMotion::kShake;
    shaking.speedX = 3.0;
    shaking.speedY = 1.5;
    shaking.noise = c.noise;
    shaking.contrast = c.contrast;
    std::string error;
    ASSERT_TRUE(WriteCorpusClip(shaking, scratch.File("in.y4m"), &error)) << error;
    const CommandResult result = RunShell(ToolCommand() + " estimate --json in.y4m", scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EstimateJson json;
    ASSERT_TRUE(ParseEstimateJson(result.out, &json)) << result.out;
    // Both measure the true timing against the tag.
    EXPECT_EQ(json.timing, "interlaced-bottom-first") << result.out;
    EXPECT_EQ(json.timingContradictsExpected, c.noted) << result.out;
    if (c.noted) {
      EXPECT_GE(json.confidence, 0.5) << result.out;
    } else {
      EXPECT_LT(json.confidence, 0.1) << result.out;
    }
  }
}

// Fields that measure as one picture with nothing misaligned (progressive
// frames, or the whole film frames of telecined film) are what a lossy coder
// leaves of a small misalignment where it codes interlaced video as whole
// frames. In a stream that says (or is taken to
// be) interlaced that cannot be told from fields never apart, so the answer
// is not trusted there; a stream tagged progressive is what it says.
TEST(EstimateCommand, FieldsOfOnePictureInAStreamSaidInterlacedAreNotTrusted) {
  ScratchDirectory scratch;
  const struct {
    CorpusTiming timing;
    char tag;
    bool trusted;
  } cases[] = {{CorpusTiming::kProgressive, 't', false},
               {CorpusTiming::kProgressive, 'b', false},
               {CorpusTiming::kProgressive, '?', false},
               {CorpusTiming::kProgressive, 'p', true},
               {CorpusTiming::kTelecine, 't', false}};
  for (const auto& c : cases) {
    const bool film = c.timing == CorpusTiming::kTelecine;
    SCOPED_TRACE(std::string(film ? "film, " : "progressive, ") + "tag I" + c.tag);
    CorpusCase clip = SmallCase("one picture in both fields, aligned", 0, 0);
    clip.timing = c.timing;
    clip.interlaceTag = c.tag;
    clip.motion = CorpusMotion::kReverse;
    clip.speedX = 5.0;
    clip.speedY = 1.0;
    clip.seed = 31;
    std::string error;
    ASSERT_TRUE(WriteCorpusClip(clip, scratch.File("in.y4m"), &error)) << error;
    const CommandResult result = RunShell(ToolCommand() + " estimate --json in.y4m", scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EstimateJson json;
    ASSERT_TRUE(ParseEstimateJson(result.out, &json)) << result.out;
    EXPECT_EQ(json.timing, film ? "telecine" : "progressive") << result.out;
    EXPECT_EQ(json.bottomH, 0) << result.out;
    EXPECT_EQ(json.bottomV, 0) << result.out;
    if (c.trusted) {
      EXPECT_GE(json.confidence, 0.5) << result.out;
    } else {
      EXPECT_LT(json.confidence, 0.5) << result.out;
      EXPECT_NE(json.message.find("coder may have merged misaligned fields"), std::string::npos) << result.out;
    }
  }
}

// A steady pan fits every timing, so the answer rests on the one assumed.
// Where the tag names none, 4:1:1 chroma (NTSC DV's, which is bottom field
// first) is read as bottom field first; other chroma as top field first.
TEST(EstimateCommand, AnUntaggedStreamIsReadAsBottomFieldFirstWhereItsChromaIsDvs) {
  ScratchDirectory scratch;
  const struct {
    ChromaLayout chroma;
    char tag;
    CorpusTiming truth;
    const char* timing;
  } cases[] = {
      {ChromaLayout::k411, 0, CorpusTiming::kBottomFirst, "interlaced-bottom-first"},
      {ChromaLayout::k411, '?', CorpusTiming::kBottomFirst, "interlaced-bottom-first"},
      {ChromaLayout::k420, 0, CorpusTiming::kTopFirst, "interlaced-top-first"},
      // The tag, where it names a timing, still holds.
      {ChromaLayout::k411, 't', CorpusTiming::kTopFirst, "interlaced-top-first"},
  };
  for (const auto& c : cases) {
    CorpusCase pan = SmallCase("steady pan", 9, -3);
    pan.chroma = c.chroma;
    pan.interlaceTag = c.tag;
    pan.timing = c.truth;
    pan.motion = CorpusMotion::kPan;
    pan.speedX = 6.0;
    pan.speedY = 2.0;
    SCOPED_TRACE(std::string(c.timing) + " tag " + (c.tag == 0 ? '-' : c.tag));
    std::string error;
    ASSERT_TRUE(WriteCorpusClip(pan, scratch.File("in.y4m"), &error)) << error;
    const CommandResult result = RunShell(ToolCommand() + " estimate --json in.y4m", scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EstimateJson json;
    ASSERT_TRUE(ParseEstimateJson(result.out, &json)) << result.out;
    EXPECT_EQ(json.timing, c.timing);
    EXPECT_EQ(json.bottomH, CorrectionBottomH(pan)) << result.out;
    EXPECT_EQ(json.bottomV, CorrectionBottomV(pan)) << result.out;
  }
}

TEST(EstimateCommand, AutoFiltersWithTheEstimatedShiftsFromFilesAndPipes) {
  ScratchDirectory scratch;
  for (ChromaLayout chroma : {ChromaLayout::k420, ChromaLayout::k411}) {
    SCOPED_TRACE(chroma == ChromaLayout::k411 ? "4:1:1" : "4:2:0");
    // Longer than the frames held from a pipe, so the rest must follow in order.
    CorpusCase c = SmallCase("reversing pan", 11, -3);
    c.width = 352;
    c.height = 240;
    c.frames = 75;
    c.chroma = chroma;
    c.motion = CorpusMotion::kReverse;
    c.speedX = 4.0;
    c.speedY = 1.0;
    std::string error;
    ASSERT_TRUE(WriteCorpusClip(c, scratch.File("in.y4m"), &error)) << error;
    const CommandResult fromFile = RunShell(ToolCommand() + " --auto --fill-edges in.y4m auto.y4m", scratch.path);
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    EXPECT_EQ(ChosenOptions(fromFile.err), "--bottom-h -11 --bottom-v 3") << fromFile.err;
    const CommandResult fromPipe =
        RunShell("cat in.y4m | " + ToolCommand() + " --auto --fill-edges > piped.y4m", scratch.path);
    ASSERT_EQ(fromPipe.exitCode, 0) << fromPipe.err;
    EXPECT_EQ(ChosenOptions(fromPipe.err), "--bottom-h -11 --bottom-v 3") << fromPipe.err;
    const CommandResult manual =
        RunShell(ToolCommand() + " --bottom-h -11 --bottom-v 3 --fill-edges in.y4m manual.y4m", scratch.path);
    ASSERT_EQ(manual.exitCode, 0) << manual.err;
    const std::string expected = ReadFileBytes(scratch.File("manual.y4m"));
    EXPECT_EQ(ParseClip(expected).frames.size(), 75u);
    EXPECT_TRUE(ReadFileBytes(scratch.File("auto.y4m")) == expected);
    EXPECT_TRUE(ReadFileBytes(scratch.File("piped.y4m")) == expected);
  }
}

// The command --auto prints for applying its guess by hand, with the
// program's own path in place of its name.
std::string HandCommand(const std::string& err) {
  const std::string prefix = "To apply the guess: zelvane";
  const size_t start = err.find(prefix);
  if (start == std::string::npos) return "";
  const size_t rest = start + prefix.size();
  return ToolCommand() + err.substr(rest, err.find('\n', rest) - rest);
}

// Unsure of a one-frame clip, --auto creates, truncates and writes nothing,
// from a file or a pipe; it says why, gives the guess `zelvane estimate`
// makes and the command that applies it, and exits with its own status. That
// command does what --min-confidence 0 does.
TEST(EstimateCommand, AutoBelowMinConfidenceWritesNothingAndShowsTheCommandForItsGuess) {
  ScratchDirectory scratch;
  CorpusCase c = SmallCase("one still frame", -40, 9);
  c.frames = 1;
  std::string error;
  ASSERT_TRUE(WriteCorpusClip(c, scratch.File("in.y4m"), &error)) << error;
  const CommandResult estimate = RunShell(ToolCommand() + " estimate --json in.y4m", scratch.path);
  EstimateJson json;
  ASSERT_TRUE(ParseEstimateJson(estimate.out, &json)) << estimate.out;
  ASSERT_LT(json.confidence, 0.5) << estimate.out;
  ASSERT_TRUE(json.bottomH != 0 && json.bottomV != 0) << estimate.out;
  const std::string guess =
      "--bottom-h " + std::to_string(json.bottomH) + " --bottom-v " + std::to_string(json.bottomV);

  WriteFileBytes(scratch.File("kept.y4m"), "earlier output");
  const std::string tool = ToolCommand() + " --auto --fill-edges";
  const struct {
    const char* name;
    std::string unsure;
    std::string sure;      // the same with --min-confidence 0, writing sure.y4m
    std::string handFeed;  // around the printed command
    std::string handSuffix;
    const char* output;  // where --auto would write and the printed command writes
    bool existed;
  } cases[] = {
      {"new file", tool + " in.y4m out.y4m", tool + " --min-confidence 0 in.y4m sure.y4m", "", "", "out.y4m", false},
      {"existing file", tool + " in.y4m kept.y4m", tool + " --min-confidence=0 in.y4m sure.y4m", "", "", "kept.y4m",
       true},
      {"pipe", "cat in.y4m | " + tool, "cat in.y4m | " + tool + " --min-confidence 0 > sure.y4m", "cat in.y4m | ",
       " > piped.y4m", "piped.y4m", false},
  };
  for (const auto& run : cases) {
    SCOPED_TRACE(run.name);
    const CommandResult unsure = RunShell(run.unsure, scratch.path);
    EXPECT_EQ(unsure.exitCode, kNotConfidentStatus) << unsure.err;
    EXPECT_EQ(unsure.out, "");
    if (run.existed) {
      EXPECT_EQ(ReadFileBytes(scratch.File(run.output)), "earlier output");
    } else {
      EXPECT_NE(access(scratch.File(run.output).c_str(), F_OK), 0) << run.output << " was created";
    }
    EXPECT_NE(unsure.err.find(" is below --min-confidence 0.5 (" + json.message + ")\n"), std::string::npos)
        << unsure.err;
    EXPECT_NE(unsure.err.find("best guess: " + guess + " "), std::string::npos) << unsure.err;
    EXPECT_NE(unsure.err.find("--min-confidence (0 accepts any answer)"), std::string::npos) << unsure.err;
    const std::string byHand = HandCommand(unsure.err);
    ASSERT_NE(byHand.find(" " + guess + " --fill-edges"), std::string::npos) << unsure.err;

    const CommandResult sure = RunShell(run.sure, scratch.path);
    ASSERT_EQ(sure.exitCode, 0) << sure.err;
    const CommandResult hand = RunShell(run.handFeed + byHand + run.handSuffix, scratch.path);
    ASSERT_EQ(hand.exitCode, 0) << hand.err;
    const std::string applied = ReadFileBytes(scratch.File(run.output));
    EXPECT_EQ(ParseClip(applied).frames.size(), 1u);
    EXPECT_TRUE(ReadFileBytes(scratch.File("sure.y4m")) == applied);
  }
}

// An interrupted capture ends inside a frame. The estimate and --auto's
// decision come from the whole frames, with a warning that names the cut;
// the filter then writes the whole frames and fails on the cut one, as the
// filter command does.
TEST(EstimateCommand, ACutLastFrameIsLeftOutWithAWarning) {
  ScratchDirectory scratch;
  const CorpusCase c = SmallCase("still", 21, 3);
  std::string error;
  ASSERT_TRUE(WriteCorpusClip(c, scratch.File("in.y4m"), &error)) << error;
  const std::string whole = ReadFileBytes(scratch.File("in.y4m"));
  WriteFileBytes(scratch.File("cut.y4m"), whole.substr(0, whole.size() - 1000));
  const std::string warning =
      "warning: the input ends inside its last frame (frame 11): 1000 bytes are missing; %s from the 11 whole "
      "frames before it\n";
  const auto expected = [&](const char* who, const char* decided) {
    char text[256];
    std::snprintf(text, sizeof text, warning.c_str(), decided);
    return std::string("zelvane ") + who + ": " + text;
  };
  for (const std::string& command :
       {ToolCommand() + " estimate --json cut.y4m", "cat cut.y4m | " + ToolCommand() + " estimate --json"}) {
    SCOPED_TRACE(command);
    const CommandResult result = RunShell(command, scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, expected("estimate", "estimated"));
    EstimateJson json;
    ASSERT_TRUE(ParseEstimateJson(result.out, &json)) << result.out;
    EXPECT_EQ(json.bottomH, -21);
    EXPECT_EQ(json.bottomV, -3);
    EXPECT_NE(result.out.find("\"frames\": 11,"), std::string::npos) << result.out;
  }
  const CommandResult quiet = RunShell(ToolCommand() + " estimate --quiet cut.y4m", scratch.path);
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");

  const Y4mClip clip = ParseClip(whole);
  for (const std::string& command :
       {ToolCommand() + " --auto cut.y4m auto.y4m", "cat cut.y4m | " + ToolCommand() + " --auto > auto.y4m"}) {
    SCOPED_TRACE(command);
    const CommandResult result = RunShell(command, scratch.path);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err.rfind(expected("--auto", "decided"), 0), 0u) << result.err;
    EXPECT_NE(result.err.find("zelvane --auto: --bottom-h -21 --bottom-v -3 "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("zelvane: the input ends inside frame 11: 1000 of its "), std::string::npos)
        << result.err;
    const Y4mClip written = ParseClip(ReadFileBytes(scratch.File("auto.y4m")));
    ASSERT_EQ(written.frames.size(), 11u);
    const PluginSettings settings{{0, 0, -3, -21, 0, 0, c.height, c.width}, {0, 0, 0, 0}};
    EXPECT_TRUE(written.frames[10].data == ReferenceFilteredFrame(clip, 10, settings, true));
  }
}

TEST(EstimateCommand, BadArgumentsAndInputsFailWithAMessage) {
  ScratchDirectory scratch;
  WriteFileBytes(scratch.File("empty.y4m"), "YUV4MPEG2 W64 H32 F25:1 It C420jpeg\n");
  WriteFileBytes(scratch.File("movie.mkv"), std::string("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01", 9));
  const struct {
    const char* arguments;
    int exitCode;
    const char* message;
  } cases[] = {
      {"estimate --apply-to left empty.y4m", 2, "--apply-to: 'left' must be top or bottom"},
      {"estimate --timing sideways empty.y4m", 2,
       "--timing: 'sideways' must be tff, bff, progressive, telecine or auto"},
      {"--auto --timing=TFF empty.y4m out.y4m", 2, "--timing: 'TFF' must be tff, bff, progressive, telecine or auto"},
      {"--auto --apply-to left empty.y4m out.y4m", 2, "--apply-to: 'left' must be top or bottom"},
      {"--auto --min-confidence 1.5 empty.y4m out.y4m", 2, "--min-confidence: '1.5' must be a number from 0 to 1"},
      {"--auto --min-confidence -0.1 empty.y4m out.y4m", 2, "--min-confidence: '-0.1' must be a number"},
      {"--auto --min-confidence nan empty.y4m out.y4m", 2, "--min-confidence: 'nan' must be a number"},
      {"--auto --min-confidence= empty.y4m out.y4m", 2, "--min-confidence: '' must be a number"},
      {"--timing bff empty.y4m out.y4m", 2, "--timing steers the estimate and acts only with --auto"},
      {"--min-confidence 0.2 empty.y4m out.y4m", 2, "--min-confidence steers the estimate and acts only with --auto"},
      // No frames, no confidence: --auto writes nothing.
      {"--auto empty.y4m out.y4m", kNotConfidentStatus, "(the stream has no frames)"},
      {"estimate --frobnicate empty.y4m", 2, "unknown option '--frobnicate'"},
      {"estimate a.y4m b.y4m", 2, "estimate takes one INPUT, not also 'b.y4m'"},
      {"--auto --bottom-h 3 empty.y4m out.y4m", 2, "--auto chooses the shifts itself"},
      {"estimate missing.y4m", 1, "cannot open the input 'missing.y4m'"},
      // A container file, not Y4M: the pipe through ffmpeg that makes it so.
      {"estimate movie.mkv", 1,
       "the input is not a Y4M stream: it does not start with 'YUV4MPEG2 '; if 'movie.mkv' is a video file, decode "
       "it into a pipe: ffmpeg -i movie.mkv -f yuv4mpegpipe - | zelvane ..."},
      {"--auto movie.mkv out.y4m", 1, "ffmpeg -i movie.mkv -f yuv4mpegpipe - | zelvane ..."},
      {"estimate --top-h 3 empty.y4m", 2, "estimate: --top-h is an option of the filter, not of estimate"},
      {"estimate --frames 5:2 empty.y4m", 2, "--frames: '5:2' ends before it starts"},
      {"estimate --preview-zoom 0 --preview p.png empty.y4m", 2,
       "--preview-zoom: '0' is out of range; it must be a whole number from 1 to 16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandResult result = RunShell(ToolCommand() + " " + c.arguments, scratch.path);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(access(scratch.File("out.y4m").c_str(), F_OK), 0) << "out.y4m was created";
  }
  // A stream without frames is no error: valid JSON, no confidence, a reason.
  const CommandResult empty = RunShell(ToolCommand() + " estimate --json empty.y4m", scratch.path);
  ASSERT_EQ(empty.exitCode, 0) << empty.err;
  EstimateJson json;
  ASSERT_TRUE(ParseEstimateJson(empty.out, &json)) << empty.out;
  EXPECT_EQ(json.confidence, 0.0);
  EXPECT_NE(json.message, "");
}

// ---- The report's notes ----

// Notes come from the estimator's findings, whatever found them: the
// contradicted timing with its ffmpeg fix, and each stretch's frames and
// misalignment, in the text and the JSON alike.
// A confidence is cut, not rounded, to the places the reports print, so
// that an answer below 0.5 never shows as 0.50 (beside its note that it may
// be off) and the figures scripts read compare as the tool compares.
TEST(EstimateReport, ConfidenceIsCutToThePlacesPrinted) {
  const struct {
    double confidence;
    const char* json;
    const char* text;
  } cases[] = {
      {0.4996, "\"confidence\": 0.499,", "confidence: 0.49 (low"},
      {0.5, "\"confidence\": 0.500,", "confidence: 0.50\n"},
      {0.57, "\"confidence\": 0.570,", "confidence: 0.57\n"},
      {0.9999, "\"confidence\": 0.999,", "confidence: 0.99\n"},
      {1.0, "\"confidence\": 1.000,", "confidence: 1.00\n"},
      {std::nan(""), "\"confidence\": 0.000,", "confidence: 0.00 (low"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.confidence);
    EstimateOutcome outcome;
    outcome.found.confidence = c.confidence;
    EXPECT_NE(EstimateJsonMembers(outcome, 10, 9, 't').find(c.json), std::string::npos)
        << EstimateJsonMembers(outcome, 10, 9, 't');
    ClipSample clip;
    clip.frameCount = 10;
    const std::string text = EstimateTextReport(outcome, clip, "in.y4m", false);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
}

TEST(EstimateReport, NotesNameTheContradictedTimingWithItsFixAndEachStretch) {
  FieldMisalignment found;
  found.timing = FieldTiming::kBottomFirst;
  found.timingMeasured = true;
  found.timingContradictsExpected = true;
  found.stretches = {{0, 44, 2.9, -0.4}, {45, 89, 0.6, 0.0}};
  found.message = "the measurements disagree; the answer may be off";
  EstimateSettings settings;
  const std::string contradiction =
      "the clip measures as bottom field first, which contradicts the stream's I tag (It: top field first); retag "
      "the stream with ffmpeg -vf setfield=bff";
  const std::string stretches =
      "the misalignment changes over the clip: frames 0-44: +23/8, -3/8; frames 45-89: +5/8, +0/8. One setting "
      "cannot fit them all: correct each stretch on its own with --frames FIRST:LAST";
  EXPECT_EQ(EstimateTextNotes(found, settings, 't'),
            "note: " + found.message + "\nnote: " + contradiction + "\nnote: " + stretches + "\n");
  EXPECT_EQ(EstimateJsonNotes(found, settings, 't'),
            "\"message\": \"" + found.message +
                "\", \"timing-given\": false, \"timing-contradicts-expected\": true, \"stretches\": [[0, 44, 23, "
                "-3], [45, 89, 5, 0]], \"notes\": [\"" +
                contradiction + "\", \"" + stretches + "\"]");

  // Nothing to note: no note lines, empty members.
  FieldMisalignment plain;
  plain.confidence = 0.9;
  plain.stretches = {{0, 89, 2.9, -0.4}};
  EXPECT_EQ(EstimateTextNotes(plain, settings, 't'), "");
  EXPECT_EQ(EstimateJsonNotes(plain, settings, 't'),
            "\"message\": \"\", \"timing-given\": false, \"timing-contradicts-expected\": false, "
            "\"stretches\": [], \"notes\": []");

  // What the contradiction names: the measured timing, what it contradicts,
  // and the fix.
  const struct {
    FieldTiming measured;
    char tag;
    bool given;
    FieldTiming expected;
    const char* note;
  } cases[] = {
      {FieldTiming::kTopFirst, 0, false, FieldTiming::kTopFirst,
       "measures as top field first, which contradicts the stream, which has no I tag (read as top field first); "
       "retag the stream with ffmpeg -vf setfield=tff"},
      {FieldTiming::kProgressive, 'b', false, FieldTiming::kBottomFirst,
       "measures as progressive frames, which contradicts the stream's I tag (Ib: bottom field first); retag the "
       "stream with ffmpeg -vf setfield=prog, unless it is telecined film (whose whole frames measure so too)"},
      {FieldTiming::kTopFirst, 'p', true, FieldTiming::kBottomFirst,
       "measures as top field first, which contradicts --timing (bottom field first); retag the stream with ffmpeg "
       "-vf setfield=tff"},
      {FieldTiming::kTelecine, '?', false, FieldTiming::kTopFirst,
       "measures as telecined film (3:2 pulldown), which contradicts the stream's I tag (I?: unknown, read as top "
       "field first); no I tag value says telecine"},
      {FieldTiming::kTopFirst, '?', false, FieldTiming::kBottomFirst,
       "measures as top field first, which contradicts the stream's I tag (I?: unknown, read as bottom field "
       "first); retag the stream with ffmpeg -vf setfield=tff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    FieldMisalignment measured;
    measured.timing = c.measured;
    measured.timingContradictsExpected = true;
    EstimateSettings expected;
    expected.expectedTiming = c.expected;
    expected.timingGiven = c.given;
    const std::string text = EstimateTextNotes(measured, expected, c.tag);
    EXPECT_EQ(text, std::string("note: the clip ") + c.note + "\n");
    const std::string json = EstimateJsonNotes(measured, expected, c.tag);
    EXPECT_NE(json.find(std::string("\"notes\": [\"the clip ") + c.note + "\"]"), std::string::npos) << json;
    EXPECT_NE(json.find(c.given ? "\"timing-given\": true" : "\"timing-given\": false"), std::string::npos) << json;
  }
}

}  // namespace
