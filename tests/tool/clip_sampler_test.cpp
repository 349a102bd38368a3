// The estimate's sampler: a file is sampled by seeking to the frames it
// measures, so a long clip costs no more than a short one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "tests/tool/tool_test_support.h"
#include "tools/zelvane/estimate_command/clip_sampler.h"

namespace {

// A seekable stream over bytes in memory that counts the bytes read from it.
struct CountedBytes {
  std::string bytes;
  size_t position = 0;
  size_t read = 0;
};

std::FILE* OpenCounted(CountedBytes* counted) {
  cookie_io_functions_t functions{};
  functions.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
    CountedBytes* counted = static_cast<CountedBytes*>(cookie);
    const size_t got = std::min(size, counted->bytes.size() - counted->position);
    std::memcpy(buffer, counted->bytes.data() + counted->position, got);
    counted->position += got;
    counted->read += got;
    return static_cast<ssize_t>(got);
  };
  functions.seek = [](void* cookie, off64_t* offset, int whence) -> int {
    CountedBytes* counted = static_cast<CountedBytes*>(cookie);
    const off64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<off64_t>(counted->position)
                                              : static_cast<off64_t>(counted->bytes.size());
    if (base + *offset < 0) return -1;
    counted->position = std::min(static_cast<size_t>(base + *offset), counted->bytes.size());
    *offset = static_cast<off64_t>(counted->position);
    return 0;
  };
  return fopencookie(counted, "rb", functions);
}

TEST(ClipSampler, AFileIsSampledBySeekingToTheMeasuredPairs) {
  // 300 frames of 64 x 48 4:2:0, each frame's bytes its own number, so that a
  // sample shows which frame it came from.
  Y4mClip clip = RandomClip(" W64 H48 F25:1 It C420jpeg", 300, 5);
  for (size_t i = 0; i < clip.frames.size(); ++i) {
    clip.frames[i].parameters.clear();
    std::fill(clip.frames[i].data.begin(), clip.frames[i].data.end(), static_cast<uint8_t>(i % 251));
  }
  CountedBytes counted;
  counted.bytes = SerializeClip(clip);
  std::FILE* file = OpenCounted(&counted);
  ASSERT_NE(file, nullptr);
  Y4mInput input;
  ClipSample sample;
  std::string error;
  ASSERT_TRUE(AttachY4mInput(file, &input, &error)) << error;
  ASSERT_TRUE(SampleClip(&input, FrameRange{}, &sample, &error)) << error;
  std::fclose(file);

  EXPECT_EQ(sample.frameCount, 300);
  ASSERT_EQ(sample.samples.size(), static_cast<size_t>(kEstimatePairs));
  for (const FrameSample& pair : sample.samples) {
    SCOPED_TRACE(pair.frame.number);
    EXPECT_EQ(pair.frame.frame.data[0], pair.frame.number % 251);
    ASSERT_TRUE(pair.hasNext);
    EXPECT_EQ(pair.next.number, pair.frame.number + 1);
    EXPECT_EQ(pair.next.frame.data[0], pair.next.number % 251);
  }
  // Spread over the clip, and over every phase of a five-frame cadence
  // although the spacing is close to a multiple of five.
  EXPECT_EQ(sample.samples.front().frame.number, 0);
  EXPECT_GE(sample.samples.back().next.number, 295);
  std::set<int64_t> phases;
  for (const FrameSample& pair : sample.samples) phases.insert(pair.frame.number % 5);
  EXPECT_EQ(phases.size(), 5u);
  // The pairs and what the stream's buffer reads around them: far from the
  // whole file.
  EXPECT_LT(counted.read, counted.bytes.size() / 4) << counted.read << " of " << counted.bytes.size();
}

// A stretch given with --frames is sampled within its own frames.
TEST(ClipSampler, AStretchIsSampledWithinItsFrames) {
  Y4mClip clip = RandomClip(" W16 H8 F25:1 It C420jpeg", 40, 6);
  for (size_t i = 0; i < clip.frames.size(); ++i) {
    std::fill(clip.frames[i].data.begin(), clip.frames[i].data.end(), static_cast<uint8_t>(i));
  }
  for (bool parameters : {false, true}) {
    SCOPED_TRACE(parameters ? "read in order" : "read by number");
    for (Y4mFrame& frame : clip.frames) frame.parameters = parameters ? " XA=1" : "";
    CountedBytes counted;
    counted.bytes = SerializeClip(clip);
    std::FILE* file = OpenCounted(&counted);
    Y4mInput input;
    ClipSample sample;
    std::string error;
    ASSERT_TRUE(AttachY4mInput(file, &input, &error)) << error;
    EXPECT_EQ(input.indexed, !parameters);
    ASSERT_TRUE(SampleClip(&input, FrameRange{true, 10, 19}, &sample, &error)) << error;
    std::fclose(file);
    EXPECT_EQ(sample.firstFrame, 10);
    EXPECT_EQ(sample.frameCount, 10);
    ASSERT_FALSE(sample.samples.empty());
    EXPECT_EQ(sample.samples.front().frame.number, 10);
    EXPECT_EQ(sample.samples.back().next.number, 19);
    for (const FrameSample& pair : sample.samples) EXPECT_EQ(pair.frame.frame.data[0], pair.frame.number);
  }
}

}  // namespace

// Every length of clip: the first frames of the pairs rise strictly, leave
// room for each pair's second frame, number as many as the clip allows, and
// on clips long enough cover all five phases of a film cadence, whatever the
// spacing.
TEST(ClipSampler, PairsCoverTheCadenceAndStayInsideTheClip) {
  for (int64_t frames : {1, 2, 3, 7, 13, 24, 56, 59, 60, 61, 121, 300, 1001, 100000}) {
    SCOPED_TRACE(frames);
    const std::vector<int64_t> firsts = SpreadOverCadence(frames, kEstimatePairs);
    EXPECT_EQ(firsts.size(), static_cast<size_t>(std::min<int64_t>(kEstimatePairs, std::max<int64_t>(frames - 1, 1))));
    std::set<int64_t> phases;
    for (size_t i = 0; i < firsts.size(); ++i) {
      EXPECT_GE(firsts[i], 0);
      EXPECT_LE(firsts[i], std::max<int64_t>(frames - 2, 0));
      if (i > 0) {
        EXPECT_GT(firsts[i], firsts[i - 1]);
      }
      phases.insert(firsts[i] % 5);
    }
    if (frames >= 4 * kEstimatePairs) {
      EXPECT_EQ(phases.size(), 5u);
    }
  }
}

// A denser sampling keeps every pair of the spread one, so that their
// measurements serve both, and adds one strictly between each two and after
// the last wherever a frame is free there: on long clips twice the pairs.
TEST(ClipSampler, ADenserSamplingKeepsTheSpreadPairsAndFillsBetweenThem) {
  for (int64_t frames : {1, 2, 3, 7, 24, 30, 37, 48, 61, 300, 100000}) {
    SCOPED_TRACE(frames);
    const std::vector<int64_t> spread = SampledOffsets(frames, SampleDensity::kSpread);
    const std::vector<int64_t> denser = SampledOffsets(frames, SampleDensity::kDenser);
    EXPECT_EQ(spread, SpreadOverCadence(frames, kEstimatePairs));
    EXPECT_TRUE(std::includes(denser.begin(), denser.end(), spread.begin(), spread.end()));
    EXPECT_TRUE(std::is_sorted(denser.begin(), denser.end()));
    EXPECT_EQ(std::adjacent_find(denser.begin(), denser.end()), denser.end());
    for (int64_t first : denser) {
      EXPECT_GE(first, 0);
      EXPECT_LE(first, std::max<int64_t>(frames - 2, 0));
    }
    // Between two spread pairs (and after the last) lies one more wherever
    // there is a frame free for it.
    const int64_t end = std::max<int64_t>(frames - 1, 1);
    size_t room = 0;
    for (size_t i = 0; i < spread.size(); ++i) room += (i + 1 < spread.size() ? spread[i + 1] : end) - spread[i] > 1;
    EXPECT_EQ(denser.size(), spread.size() + room);
    if (frames >= 4 * kEstimatePairs) {
      EXPECT_EQ(denser.size(), 2 * spread.size());
    }
  }
}
