// zelvane estimate --scenes, --settings FILE and --auto --scenes: clips
// joined from renderings with known misalignments through the real
// command, the segment list applied per segment exactly as --frames applies
// each by hand, and the cut search on planes where a fault would hide.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/corpus/clip_corpus.h"
#include "tests/corpus/corpus_coding.h"
#include "tests/tool/tool_test_support.h"
#include "tools/zelvane/estimate_command/picture_cuts.h"
#include "tools/zelvane/estimate_command/scene_scan.h"

namespace {

// ---- The cut search ----

// A smooth picture with detail everywhere, seen from (dx, dy), its
// brightness scaled by `gain`; `scene` picks another picture.
std::vector<uint8_t> Plane(int32_t width, int32_t height, double dx, double dy, double gain, int32_t scene) {
  std::vector<uint8_t> luma(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double u = x + dx, v = y + dy;
      const double value = scene == 0 ? 0.5 + 0.3 * std::sin(0.11 * u + 0.07 * v) + 0.15 * std::sin(0.05 * v - 0.2)
                                      : 0.4 + 0.35 * std::cos(0.23 * u - 0.13 * v) * std::sin(0.09 * v + 1.0);
      luma[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::lround(16 + 219 * gain * value));
    }
  }
  return luma;
}

// A pan (from the first frame on) and a fade are motion, not cuts; another
// picture, and black frames starting and ending, are.
TEST(PictureCuts, CutsAreLeapsAgainstTheRecentMotion) {
  Y4mFormat format;
  format.width = 640;
  format.height = 360;
  struct Frame {
    double dx, gain;
    int32_t scene;
    bool startsShot;
  };
  std::vector<Frame> frames;
  for (int32_t i = 0; i < 8; ++i) frames.push_back({4.0 * i, 1.0, 0, i == 0});        // a pan
  frames.push_back({0.0, 1.0, 1, true});                                              // another picture
  for (int32_t i = 1; i < 8; ++i) frames.push_back({0.0, 1.0 - 0.05 * i, 1, false});  // a fade
  frames.push_back({0.0, 0.0, 1, true});                                              // black
  frames.push_back({0.0, 0.0, 1, false});
  frames.push_back({0.0, 1.0, 0, true});  // out of black
  CutSearch search;
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::vector<uint8_t> luma =
        Plane(format.width, format.height, frames[i].dx, 0.0, frames[i].gain, frames[i].scene);
    const FrameSignature signature = SignatureOfFrame(format, luma.data());
    EXPECT_EQ(signature.black, frames[i].gain == 0.0) << "frame " << i;
    EXPECT_EQ(StartsShot(&search, signature), frames[i].startsShot) << "frame " << i;
  }
}

// ---- When neighbouring answers are one misalignment ----

FieldMisalignment Answer(int32_t h, int32_t v, double confidence, size_t stretches = 0) {
  FieldMisalignment found;
  found.horizontalEighths = h;
  found.verticalEighths = v;
  found.confidence = confidence;
  found.stretches.resize(stretches);
  return found;
}

// Answers 1/8 apart join where the joined estimate is as sure as the less
// sure part; 2/8 apart only where, besides, its frames agree and its answer
// lies between; further apart never. Where a part showed nothing to measure
// (confidence below 0.05), up to 4/8 apart join where the joined answer
// lies between, however sure it is; where both are unsure (below 0.1), the
// joined estimate need not be as sure as they are.
TEST(SceneJoins, NeighboursJoinOnlyWhereTheJoinedEstimateFitsBoth) {
  const struct {
    FieldMisalignment a, b, joined;
    bool join;
  } cases[] = {
      {Answer(5, -3, 0.9), Answer(5, -3, 0.2), Answer(5, -3, 0.1), true},
      {Answer(5, -3, 0.9), Answer(6, -3, 0.4), Answer(5, -3, 0.4), true},
      {Answer(5, -3, 0.9), Answer(6, -3, 0.4), Answer(5, -3, 0.3), false},
      {Answer(5, -3, 0.7), Answer(5, -1, 0.0), Answer(5, -3, 0.5), true},
      {Answer(5, -3, 0.7), Answer(7, -3, 0.2), Answer(6, -3, 0.6), true},
      {Answer(5, -3, 0.7), Answer(5, -1, 0.0), Answer(5, -3, 0.5, 2), false},
      {Answer(5, -3, 0.7), Answer(7, -3, 0.2), Answer(2, -3, 0.6), false},
      {Answer(5, -3, 0.7), Answer(7, -3, 0.2), Answer(5, -3, 0.1), false},
      {Answer(5, -3, 0.9), Answer(8, -3, 0.1), Answer(5, -3, 0.9), false},
      {Answer(5, -3, 0.9), Answer(8, -3, 0.0), Answer(5, -3, 0.9), true},
      {Answer(5, -3, 0.9), Answer(9, -1, 0.02), Answer(6, -2, 0.01), true},
      {Answer(5, -3, 0.9), Answer(10, -3, 0.0), Answer(5, -3, 0.9), false},
      {Answer(5, -3, 0.9), Answer(6, -3, 0.0), Answer(8, -3, 0.9), false},
      {Answer(5, -3, 0.9), Answer(8, -3, 0.0), Answer(5, -3, 0.5, 2), false},
      {Answer(28, 14, 0.05), Answer(29, 15, 0.08), Answer(29, 14, 0.02), true},
      {Answer(28, 14, 0.05), Answer(29, 15, 0.3), Answer(29, 14, 0.02), false},
      {Answer(5, -3, 0.06), Answer(7, -3, 0.08), Answer(6, -3, 0.02), true},
      {Answer(5, -3, 0.06), Answer(7, -3, 0.08), Answer(2, -3, 0.02), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.b.horizontalEighths) + "," + std::to_string(c.b.verticalEighths) + " joined " +
                 std::to_string(c.joined.horizontalEighths) + " c " + std::to_string(c.joined.confidence));
    EXPECT_EQ(JoinedEstimateFitsBoth(c.a, c.b, c.joined), c.join);
    EXPECT_EQ(JoinedEstimateFitsBoth(c.b, c.a, c.joined), c.join);
  }
}

// ---- Joined clips through the command ----

CorpusCase Part(int32_t frames, int32_t right, int32_t down, uint32_t seed) {
  CorpusCase c;
  c.frames = frames;
  c.misalignRight = right;
  c.misalignDown = down;
  c.seed = seed;
  return c;
}

// A part whose picture moves: `motion` at (speedX, speedY) pixels per frame.
CorpusCase MovingPart(int32_t frames, int32_t right, int32_t down, uint32_t seed, CorpusMotion motion, double speedX,
                      double speedY) {
  CorpusCase c = Part(frames, right, down, seed);
  c.motion = motion;
  c.speedX = speedX;
  c.speedY = speedY;
  return c;
}

// The renderings of `parts` (coded where a part says), one after another, in
// `clip`; false with a failure where one cannot be made.
bool JoinRenderings(const std::vector<const CorpusCase*>& parts, const ScratchDirectory& scratch, Y4mClip* clip) {
  std::string error;
  for (const CorpusCase* part : parts) {
    if (!MakeCorpusClipFile(*part, scratch.File("part.y4m"), &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    Y4mClip rendered = ParseClip(ReadFileBytes(scratch.File("part.y4m")));
    if (clip->frames.empty()) clip->header = rendered.header;
    for (Y4mFrame& frame : rendered.frames) clip->frames.push_back(std::move(frame));
  }
  return true;
}

// Four renderings and a black stretch joined: frames 0-23 and 24-47 share a
// misalignment (a join that changes nothing), 48-63 (short) differ, 64-68
// are black, 69-88 are misaligned as 48-63 are.
struct JoinedClip {
  std::string bytes;
  // Per expected segment: first, last, the correction on the bottom field,
  // and whether it is unknown.
  struct Segment {
    int64_t first, last;
    int32_t bottomH, bottomV;
    bool unknown;
  };
  std::vector<Segment> segments;
};

const JoinedClip& Joined() {
  static const JoinedClip joined = [] {
    std::vector<CorpusCase> parts;
    CorpusCase a = MovingPart(24, -13, 5, 77, CorpusMotion::kReverse, 4.0, 1.0);
    parts.push_back(a);
    CorpusCase b = Part(24, -13, 5, 78);
    b.viewX = 700.0;
    b.viewY = 300.0;
    parts.push_back(b);
    CorpusCase c = MovingPart(16, 11, -3, 79, CorpusMotion::kReverse, 3.0, 0.5);
    c.viewX = 1300.0;
    parts.push_back(c);
    CorpusCase d = MovingPart(20, 11, -3, 80, CorpusMotion::kShake, 2.0, 1.0);
    d.viewY = 1500.0;
    Y4mClip clip;
    ScratchDirectory scratch;
    std::string error;
    for (const CorpusCase& part : parts) {
      EXPECT_TRUE(WriteCorpusClip(part, scratch.File("part.y4m"), &error)) << error;
      Y4mClip rendered = ParseClip(ReadFileBytes(scratch.File("part.y4m")));
      if (clip.frames.empty()) clip.header = rendered.header;
      for (Y4mFrame& frame : rendered.frames) clip.frames.push_back(std::move(frame));
    }
    Y4mFrame black;
    black.data.assign(Y4mFrameBytes(clip.header.format), 128);
    std::fill_n(black.data.begin(), LumaPlaneBytes(clip.header.format), 16);
    for (int32_t i = 0; i < 5; ++i) clip.frames.push_back(black);
    EXPECT_TRUE(WriteCorpusClip(d, scratch.File("part.y4m"), &error)) << error;
    for (Y4mFrame& frame : ParseClip(ReadFileBytes(scratch.File("part.y4m"))).frames) {
      clip.frames.push_back(std::move(frame));
    }
    JoinedClip result;
    result.bytes = SerializeClip(clip);
    result.segments = {{0, 47, 13, -5, false}, {48, 63, -11, 3, false}, {64, 68, 0, 0, true}, {69, 88, -11, 3, false}};
    return result;
  }();
  return joined;
}

int32_t Member(const nlohmann::json& segment, const char* key) { return segment.at(key).get<int32_t>(); }

// The list --scenes --json writes: one object per segment, first and last
// frame, then every member of estimate --json.
nlohmann::json SceneList(const std::string& out) {
  const nlohmann::json list = nlohmann::json::parse(out, nullptr, false);
  EXPECT_TRUE(list.is_array()) << out;
  return list.is_array() ? list : nlohmann::json::array();
}

// From a file: every change at its cut, the join that changes nothing left
// whole, the black stretch unknown, and each segment's answer, key for key,
// what `estimate --frames FIRST:LAST` gives on it alone. From a pipe the
// frames are not read again, so the answers come from the pairs kept while
// reading: the segments must be the same, and the answers right.
TEST(SceneEstimate, SegmentsSplitAtChangesOnlyAndAnswerAsTheSegmentAlone) {
  ScratchDirectory scratch;
  WriteFileBytes(scratch.File("in.y4m"), Joined().bytes);
  for (const std::string& feed : {std::string("in.y4m"), std::string("< <(cat in.y4m)")}) {
    SCOPED_TRACE(feed);
    const CommandResult result = RunShell(ToolCommand() + " estimate --scenes --json " + feed, scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json list = SceneList(result.out);
    ASSERT_EQ(list.size(), Joined().segments.size()) << result.out;
    for (size_t i = 0; i < list.size(); ++i) {
      const JoinedClip::Segment& expected = Joined().segments[i];
      const nlohmann::json& segment = list[i];
      SCOPED_TRACE(segment.dump());
      EXPECT_EQ(segment.at("first").get<int64_t>(), expected.first);
      EXPECT_EQ(segment.at("last").get<int64_t>(), expected.last);
      // Within 1/8 from the pairs kept while reading a pipe.
      const int32_t tolerance = feed == "in.y4m" ? 0 : 1;
      EXPECT_LE(std::abs(Member(segment, "bottom-h") - Member(segment, "top-h") - expected.bottomH), tolerance);
      EXPECT_LE(std::abs(Member(segment, "bottom-v") - Member(segment, "top-v") - expected.bottomV), tolerance);
      EXPECT_EQ(segment.at("frames").get<int64_t>(), expected.last - expected.first + 1);
      if (expected.unknown) {
        EXPECT_EQ(segment.at("confidence").get<double>(), 0.0);
        EXPECT_NE(segment.at("message").get<std::string>().find("black"), std::string::npos);
        continue;
      }
      EXPECT_GE(segment.at("confidence").get<double>(), 0.5);
      if (feed != "in.y4m") continue;
      const std::string range = std::to_string(expected.first) + ":" + std::to_string(expected.last);
      const CommandResult alone =
          RunShell(ToolCommand() + " estimate --json --frames " + range + " in.y4m", scratch.path);
      ASSERT_EQ(alone.exitCode, 0) << alone.err;
      nlohmann::json withoutRange = segment;
      withoutRange.erase("first");
      withoutRange.erase("last");
      EXPECT_EQ(withoutRange, nlohmann::json::parse(alone.out));
    }
  }
  // --frames A:B scans that stretch only, numbering frames as the stream does.
  const CommandResult stretch =
      RunShell(ToolCommand() + " estimate --scenes --json --frames 30:75 in.y4m", scratch.path);
  ASSERT_EQ(stretch.exitCode, 0) << stretch.err;
  std::vector<std::pair<int64_t, int64_t>> bounds;
  for (const nlohmann::json& segment : SceneList(stretch.out)) {
    bounds.emplace_back(segment.at("first").get<int64_t>(), segment.at("last").get<int64_t>());
  }
  EXPECT_EQ(bounds, (std::vector<std::pair<int64_t, int64_t>>{{30, 47}, {48, 63}, {64, 68}, {69, 75}})) << stretch.out;

  const CommandResult text = RunShell(ToolCommand() + " estimate --scenes in.y4m", scratch.path);
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("89 frames, 4 picture cuts, 4 segments"), std::string::npos) << text.out;
  // A row per segment: first, last, options, track bars, confidence.
  const size_t row = text.out.find("\n       0       47  --bottom-h 13 --bottom-v -5  ");
  ASSERT_NE(row, std::string::npos) << text.out;
  const std::string line = text.out.substr(row + 1, text.out.find('\n', row + 1) - row - 1);
  EXPECT_NE(line.find("  0 縦(TOP) = 0, 1 横(TOP) = 0, 2 縦(BOT) = -5, 3 横(BOT) = 13  "), std::string::npos) << line;
  EXPECT_GE(std::atof(line.substr(line.find_last_of(' ') + 1).c_str()), 0.5) << line;
  EXPECT_NE(text.out.find("unknown (black)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("note: frames 64-68: black frames"), std::string::npos) << text.out;
}

// A stream whose tag names no timing, bottom field first: a short steady pan
// (which fits every timing, so that alone its answer follows the assumed
// top field first, off by the pan's motion), then a shake that shows the
// timing, both with one misalignment. The short stretch takes the timing its
// neighbour showed: one segment, the right answer.
TEST(SceneEstimate, AShortPanTakesTheFieldOrderItsNeighbourShows) {
  ScratchDirectory scratch;
  CorpusCase pan = MovingPart(14, -9, 7, 81, CorpusMotion::kPan, 3.0, 1.0);
  CorpusCase shake = MovingPart(40, -9, 7, 82, CorpusMotion::kShake, 2.5, 1.5);
  shake.viewX = 900.0;
  for (CorpusCase* part : {&pan, &shake}) {
    part->timing = CorpusTiming::kBottomFirst;
    part->interlaceTag = '?';
  }
  Y4mClip clip;
  ASSERT_TRUE(JoinRenderings({&pan, &shake}, scratch, &clip));
  WriteFileBytes(scratch.File("in.y4m"), SerializeClip(clip));
  for (const std::string& feed : {std::string("in.y4m"), std::string("< <(cat in.y4m)")}) {
    SCOPED_TRACE(feed);
    const CommandResult result = RunShell(ToolCommand() + " estimate --scenes --json " + feed, scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json list = SceneList(result.out);
    ASSERT_EQ(list.size(), 1u) << result.out;
    EXPECT_EQ(list[0].at("last").get<int64_t>(), 53);
    EXPECT_EQ(Member(list[0], "bottom-h") - Member(list[0], "top-h"), 9) << result.out;
    EXPECT_EQ(Member(list[0], "bottom-v") - Member(list[0], "top-v"), -7) << result.out;
  }
}

// Two steady pans at different speeds with one misalignment, progressive
// frames on a stream whose tag names no timing. Each alone fits every
// timing and follows the assumed top field first, off by half its own
// motion, so that alone they differ; together their two motions show that
// the fields were taken at one instant: one segment, the right answer. Two
// such pans whose misalignments differ stay apart, at their join.
TEST(SceneEstimate, SteadyPansAtDifferentSpeedsShowTheirTimingTogether) {
  struct Case {
    int32_t secondRight, secondDown;
    size_t segments;
  };
  for (const Case& c : {Case{23, -11, 1}, Case{-14, 6, 2}}) {
    SCOPED_TRACE(std::to_string(c.secondRight) + "," + std::to_string(c.secondDown));
    ScratchDirectory scratch;
    CorpusCase fast = MovingPart(40, 23, -11, 87, CorpusMotion::kPan, -5.0, -0.7);
    CorpusCase slow = MovingPart(40, c.secondRight, c.secondDown, 88, CorpusMotion::kPan, 1.7, 0.6);
    slow.viewX = 1100.0;
    for (CorpusCase* part : {&fast, &slow}) {
      part->timing = CorpusTiming::kProgressive;
      part->interlaceTag = '?';
    }
    Y4mClip clip;
    ASSERT_TRUE(JoinRenderings({&fast, &slow}, scratch, &clip));
    WriteFileBytes(scratch.File("in.y4m"), SerializeClip(clip));
    const CommandResult result = RunShell(ToolCommand() + " estimate --scenes --json in.y4m", scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json list = SceneList(result.out);
    ASSERT_EQ(list.size(), c.segments) << result.out;
    if (c.segments == 2) {
      EXPECT_EQ(list[1].at("first").get<int64_t>(), 40) << result.out;
      continue;
    }
    EXPECT_EQ(Member(list[0], "bottom-h") - Member(list[0], "top-h"), CorrectionBottomH(fast)) << result.out;
    EXPECT_EQ(Member(list[0], "bottom-v") - Member(list[0], "top-v"), CorrectionBottomV(fast)) << result.out;
    EXPECT_EQ(list[0].at("timing"), "progressive") << result.out;
  }
}

// A steady pan after a noisy, low-contrast shake, on a stream tagged `I?`:
// alone, the shake measures its field order (bottom first) but its answer
// only with a confidence near 0. The pan fits every timing and keeps the top
// field first it reads from the stream: taking the shake's order, its answer
// was off by a whole frame's motion (75,−16 eighths for 18,−3).
TEST(SceneEstimate, APanTakesNoFieldOrderFromANeighbourMeasuredWithoutConfidence) {
  ScratchDirectory scratch;
  CorpusCase noisy = MovingPart(32, 10, -6, 85, CorpusMotion::kShake, 4.0, 1.5);
  noisy.timing = CorpusTiming::kBottomFirst;
  noisy.noise = 7.0;
  noisy.contrast = 0.19;
  CorpusCase pan = MovingPart(74, -18, 3, 86, CorpusMotion::kPan, 7.14, -3.28);
  pan.aperture = CorpusAperture::kFrameRow;
  pan.noise = 0.2;
  for (CorpusCase* part : {&noisy, &pan}) part->interlaceTag = '?';
  Y4mClip clip;
  ASSERT_TRUE(JoinRenderings({&noisy, &pan}, scratch, &clip));
  WriteFileBytes(scratch.File("in.y4m"), SerializeClip(clip));
  const CommandResult alone = RunShell(ToolCommand() + " estimate --json --frames 0:31 in.y4m", scratch.path);
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  const nlohmann::json noisyAlone = nlohmann::json::parse(alone.out);
  ASSERT_EQ(noisyAlone.at("timing"), "interlaced-bottom-first") << alone.out;
  ASSERT_TRUE(noisyAlone.at("timing-measured").get<bool>()) << alone.out;
  ASSERT_LT(noisyAlone.at("confidence").get<double>(), 0.1) << alone.out;
  const CommandResult result = RunShell(ToolCommand() + " estimate --scenes --json in.y4m", scratch.path);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json list = SceneList(result.out);
  ASSERT_FALSE(list.empty()) << result.out;
  const nlohmann::json& last = list.back();
  EXPECT_LE(last.at("first").get<int64_t>(), 33) << result.out;
  EXPECT_EQ(Member(last, "bottom-h") - Member(last, "top-h"), CorrectionBottomH(pan)) << result.out;
  EXPECT_EQ(Member(last, "bottom-v") - Member(last, "top-v"), CorrectionBottomV(pan)) << result.out;
}

// A short part of moving objects through a lossy coder, after a long shake:
// alone, the estimator doubts the short part's answer (confidence near 0),
// yet its correction takes away most of the combing that the shake's
// correction leaves on it. It stands as a segment of its own with its own
// answer rather than join the shake.
TEST(SceneEstimate, AShortPartTheEstimatorDoubtsStandsWhereItsCombingShowsTheChange) {
  ScratchDirectory scratch;
  CorpusCase shake = MovingPart(60, 5, 0, 83, CorpusMotion::kShake, 3.9, 1.25);
  CorpusCase objects = MovingPart(12, -29, -16, 84, CorpusMotion::kObjects, 7.24, -1.52);
  objects.noise = 1.77;
  objects.gain = 0.47;
  objects.viewX = 2100.0;
  objects.codec = CorpusCodec::kH264;
  objects.codecQuality = 24.0;
  Y4mClip clip;
  ASSERT_TRUE(JoinRenderings({&shake, &objects}, scratch, &clip));
  WriteFileBytes(scratch.File("in.y4m"), SerializeClip(clip));
  const CommandResult alone = RunShell(ToolCommand() + " estimate --json --frames 60:71 in.y4m", scratch.path);
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  EXPECT_LT(nlohmann::json::parse(alone.out).at("confidence").get<double>(), 0.05) << alone.out;
  for (const std::string& feed : {std::string("in.y4m"), std::string("< <(cat in.y4m)")}) {
    SCOPED_TRACE(feed);
    const CommandResult result = RunShell(ToolCommand() + " estimate --scenes --json " + feed, scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json list = SceneList(result.out);
    ASSERT_EQ(list.size(), 2u) << result.out;
    EXPECT_EQ(list[1].at("first").get<int64_t>(), 60) << result.out;
    for (const auto& [segment, part] : {std::pair{list[0], &shake}, std::pair{list[1], &objects}}) {
      EXPECT_LE(std::abs(Member(segment, "bottom-h") - Member(segment, "top-h") - CorrectionBottomH(*part)), 1)
          << result.out;
      EXPECT_LE(std::abs(Member(segment, "bottom-v") - Member(segment, "top-v") - CorrectionBottomV(*part)), 1)
          << result.out;
    }
  }
}

// What `zelvane --frames A:B` with a segment's shifts writes for frames A to
// B, for every segment; the input's own frames elsewhere.
std::string FilteredByHand(const std::string& directory, const std::string& input, const nlohmann::json& list) {
  Y4mClip expected = ParseClip(ReadFileBytes(directory + "/" + input));
  for (const nlohmann::json& segment : list) {
    const int64_t first = segment.at("first").get<int64_t>(), last = segment.at("last").get<int64_t>();
    std::string options = "--frames " + std::to_string(first) + ":" + std::to_string(last);
    for (const char* key : {"top-h", "top-v", "bottom-h", "bottom-v"}) {
      if (segment.contains(key)) options += std::string(" --") + key + " " + std::to_string(Member(segment, key));
    }
    const CommandResult result = RunShell(ToolCommand() + " " + options + " " + input, directory);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const Y4mClip filtered = ParseClip(result.out);
    for (int64_t frame = first; frame <= last && frame < static_cast<int64_t>(expected.frames.size()); ++frame) {
      expected.frames[static_cast<size_t>(frame)] = filtered.frames[static_cast<size_t>(frame)];
    }
  }
  return SerializeClip(expected);
}

// --settings gives each segment its shifts and no other frame any: the
// output is, byte for byte, each segment filtered by hand with --frames, on
// lists written by hand (gaps, neighbours with other shifts on the same
// field, a segment past the end) and on the list estimate --scenes writes.
TEST(SceneSettings, EachSegmentIsFilteredAsFramesFiltersItByHand) {
  ScratchDirectory scratch;
  WriteFileBytes(scratch.File("random.y4m"), SerializeClip(RandomClip(" W20 H8 F25:1 It C444", 8, 21)));
  WriteFileBytes(scratch.File("joined.y4m"), Joined().bytes);
  const CommandResult scenes = RunShell(ToolCommand() + " estimate --scenes --json joined.y4m", scratch.path);
  ASSERT_EQ(scenes.exitCode, 0) << scenes.err;
  const struct {
    const char* input;
    std::string list;
  } cases[] = {
      {"random.y4m",
       R"([{"first": 0, "last": 2, "bottom-h": 6}, {"first": 3, "last": 5, "bottom-h": -3, "top-v": -4}])"},
      {"random.y4m", R"([{"first": 1, "last": 1, "top-h": 5}, {"first": 4, "last": 40, "bottom-v": 3, "note": "x"}])"},
      {"random.y4m", R"([{"first": 2, "last": 3, "bottom-v": 12, "bottom-h": -21}])"},
      {"joined.y4m", scenes.out},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list.substr(0, 200));
    WriteFileBytes(scratch.File("segments.json"), c.list);
    const CommandResult result =
        RunShell(ToolCommand() + " --settings segments.json " + c.input + " out.y4m", scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(ReadFileBytes(scratch.File("out.y4m")) ==
                FilteredByHand(scratch.path, c.input, nlohmann::json::parse(c.list)));
  }
}

// A list that cannot be applied is refused before anything is written,
// naming the segment and what is wrong, with status 2; so are the options
// that would fight it.
TEST(SceneSettings, ListsAndOptionsThatCannotBeAppliedAreRefused) {
  ScratchDirectory scratch;
  WriteFileBytes(scratch.File("in.y4m"), SerializeClip(RandomClip(" W20 H8 F25:1 It C444", 3, 5)));
  const struct {
    const char* list;
    const char* arguments;
    const char* message;
  } cases[] = {
      {"[{\"first\": 0, \"last\": 2", "", "is not JSON"},
      {"{\"first\": 0, \"last\": 2}", "", "must be a JSON list"},
      {"[{\"first\": 0}]", "", "segment 1 has no \"last\""},
      {"[{\"first\": 4, \"last\": 2}]", "", "segment 1 ends before it starts"},
      {"[{\"first\": 0, \"last\": 2}, {\"first\": 2, \"last\": 3}]", "",
       "segment 2 (frames 2 to 3) does not start after"},
      {"[{\"first\": 0, \"last\": 2, \"bottom-h\": 300}]", "",
       "\"bottom-h\" is 300, out of range; it must be from -256 to 256"},
      {"[{\"first\": 0, \"last\": 2, \"top-v\": 1.5}]", "", "\"top-v\" is 1.5, not a whole number"},
      {"[{\"first\": -1, \"last\": 2}]", "", "\"first\" is -1, out of range"},
      {"[]", " --bottom-h 3", "--settings gives the shifts per segment"},
      {"[]", " --auto", "--settings and --auto both choose the shifts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list + std::string(c.arguments));
    WriteFileBytes(scratch.File("segments.json"), c.list);
    const CommandResult result =
        RunShell(ToolCommand() + " --settings segments.json" + c.arguments + " in.y4m out.y4m", scratch.path);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(scratch.File("out.y4m")));
  }
  const CommandResult missing = RunShell(ToolCommand() + " --settings nothing.json in.y4m out.y4m", scratch.path);
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("--settings: cannot open 'nothing.json'"), std::string::npos) << missing.err;
  const CommandResult preview = RunShell(ToolCommand() + " estimate --scenes --preview p.png in.y4m", scratch.path);
  EXPECT_EQ(preview.exitCode, 2);
  EXPECT_NE(preview.err.find("does not go with --scenes"), std::string::npos) << preview.err;
  const CommandResult scenesAlone = RunShell(ToolCommand() + " --scenes in.y4m out.y4m", scratch.path);
  EXPECT_EQ(scenesAlone.exitCode, 2);
  EXPECT_NE(scenesAlone.err.find("--scenes steers the estimate and acts only with --auto"), std::string::npos)
      << scenesAlone.err;
}

// --auto --scenes: from a file, each confident segment filtered with its
// own answer and the black stretch left as it is, as --settings applies the
// list estimate --scenes writes; from a pipe, the same within the frames
// held to decide on, and every frame after them copied, with a warning.
TEST(SceneSettings, AutoScenesFiltersEachSegmentWithItsOwnAnswer) {
  ScratchDirectory scratch;
  WriteFileBytes(scratch.File("in.y4m"), Joined().bytes);
  const CommandResult scenes = RunShell(ToolCommand() + " estimate --scenes --json in.y4m > scenes.json", scratch.path);
  ASSERT_EQ(scenes.exitCode, 0) << scenes.err;
  const CommandResult file = RunShell(ToolCommand() + " --auto --scenes in.y4m auto.y4m", scratch.path);
  ASSERT_EQ(file.exitCode, 0) << file.err;
  EXPECT_NE(file.err.find("zelvane --auto: frames 0-47: --bottom-h 13 --bottom-v -5 (confidence"), std::string::npos)
      << file.err;
  EXPECT_NE(file.err.find("zelvane --auto: frames 64-68: unknown (black): left as it is"), std::string::npos)
      << file.err;
  ASSERT_EQ(RunShell(ToolCommand() + " --settings scenes.json in.y4m settings.y4m", scratch.path).exitCode, 0);
  EXPECT_TRUE(ReadFileBytes(scratch.File("auto.y4m")) == ReadFileBytes(scratch.File("settings.y4m")));

  const CommandResult pipe = RunShell("cat in.y4m | " + ToolCommand() + " --auto --scenes > piped.y4m", scratch.path);
  ASSERT_EQ(pipe.exitCode, 0) << pipe.err;
  EXPECT_NE(pipe.err.find("the segments cover the 60 frames held to decide on; frames from 60 on are copied"),
            std::string::npos)
      << pipe.err;
  const Y4mClip input = ParseClip(Joined().bytes);
  const Y4mClip piped = ParseClip(ReadFileBytes(scratch.File("piped.y4m")));
  const Y4mClip fromFile = ParseClip(ReadFileBytes(scratch.File("auto.y4m")));
  ASSERT_EQ(piped.frames.size(), input.frames.size());
  for (size_t frame = 0; frame < input.frames.size(); ++frame) {
    EXPECT_TRUE(piped.frames[frame].data == (frame < 60 ? fromFile : input).frames[frame].data) << "frame " << frame;
  }
}

}  // namespace
