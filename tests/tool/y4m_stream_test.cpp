// The Y4M reader and writer: formats and their frame sizes, verbatim
// pass-through of tags and FRAME parameters, and the reader's memory bound.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/tool/tool_test_support.h"
#include "tools/zelvane/y4m_stream.h"

namespace {

TEST(Y4mStream, ColourSpacesGiveLayoutDepthAndFrameSize) {
  struct Case {
    const char* tags;
    ChromaLayout chroma;
    int32_t bitDepth;
    size_t frameBytes;
  };
  // 5 × 3 pictures: subsampled chroma planes round up to 3 × 2 (4:2:0), 3 × 3
  // (4:2:2) and 2 × 3 (4:1:1).
  const Case cases[] = {
      {" W5 H3 F25:1", ChromaLayout::k420, 8, 15 + 2 * 6},
      {" W5 H3 F25:1 C420jpeg", ChromaLayout::k420, 8, 15 + 2 * 6},
      {" W5 H3 F25:1 C420paldv", ChromaLayout::k420, 8, 15 + 2 * 6},
      {" W5 H3 F25:1 C420mpeg2", ChromaLayout::k420, 8, 15 + 2 * 6},
      {" W5 H3 F25:1 C420", ChromaLayout::k420, 8, 15 + 2 * 6},
      {" W5 H3 F25:1 C420p10", ChromaLayout::k420, 10, 2 * (15 + 2 * 6)},
      {" W5 H3 F25:1 C422", ChromaLayout::k422, 8, 15 + 2 * 9},
      {" W5 H3 F25:1 C422p12", ChromaLayout::k422, 12, 2 * (15 + 2 * 9)},
      {" W5 H3 F25:1 C444", ChromaLayout::k444, 8, 3 * 15},
      {" W5 H3 F25:1 C444p16", ChromaLayout::k444, 16, 2 * 3 * 15},
      {" W5 H3 F25:1 Cmono", ChromaLayout::kMono, 8, 15},
      {" W5 H3 F25:1 Cmono9", ChromaLayout::kMono, 9, 30},
      {" W5 H3 F25:1 C411", ChromaLayout::k411, 8, 15 + 2 * 6},
      {" W8 H2 F25:1 C411", ChromaLayout::k411, 8, 16 + 2 * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tags);
    Y4mHeader header;
    std::string error;
    ASSERT_TRUE(ParseY4mTagText(c.tags, &header, &error)) << error;
    EXPECT_EQ(header.format.chroma, c.chroma);
    EXPECT_EQ(header.format.bitDepth, c.bitDepth);
    EXPECT_EQ(Y4mFrameBytes(header.format), c.frameBytes);
  }
}

// Every refused colour space names the ffmpeg pixel format that gives the
// nearest supported one: the same layout at the nearest depth ffmpeg writes
// (rounded up), and where the layout itself is refused, one that keeps every
// chroma sample.
TEST(Y4mStream, RefusedColourSpacesNameThePixelFormatToConvertTo) {
  struct Case {
    const char* colourSpace;
    const char* pixelFormat;
  };
  const Case cases[] = {
      {"420p8", "yuv420p"},
      {"422p17", "yuv422p16le -strict -1"},
      {"444p010", "yuv444p10le -strict -1"},
      {"420p11", nullptr},  // supported: 11 bits in 16-bit words
      {"422p13", nullptr},
      {"mono8", "gray"},
      {"mono14x", "gray16le -strict -1"},
      {"444alpha", "yuv444p"},
      {"411p10", "yuv422p10le -strict -1"},
      {"411p12", "yuv422p12le -strict -1"},
      {"410", "yuv420p"},
      {"440p10", "yuv444p10le -strict -1"},
      {"444p32f", "yuv444p16le -strict -1"},
      {"rgb", "yuv444p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colourSpace);
    Y4mHeader header;
    std::string error;
    const bool accepted = ParseY4mTagText(std::string(" W5 H3 F25:1 C") + c.colourSpace, &header, &error);
    if (c.pixelFormat == nullptr) {
      EXPECT_TRUE(accepted) << error;
      continue;
    }
    ASSERT_FALSE(accepted);
    EXPECT_EQ(error, std::string("header tag 'C") + c.colourSpace + "': colour space '" + c.colourSpace +
                         "' is not supported; convert with ffmpeg -pix_fmt " + c.pixelFormat + " (supported are " +
                         SupportedColourSpaces() + ")");
  }
}

TEST(Y4mStream, WritingRepeatsHeaderAndFrameParametersVerbatim) {
  const std::string stream =
      "YUV4MPEG2 W4 H2 F30000:1001 Ib A10:11 C420mpeg2 XYSCSS=420MPEG2 XCOLORRANGE=LIMITED\n"
      "FRAME\nabcdefghijkl"
      "FRAME Ixyz XTAG=1\nmnopqrstuvwx"
      "FRAME \n012345678901";
  const Y4mClip clip = ParseClip(stream);
  ASSERT_EQ(clip.frames.size(), 3u);
  EXPECT_EQ(clip.header.interlace, 'b');
  EXPECT_EQ(clip.frames[1].parameters, " Ixyz XTAG=1");

  std::FILE* output = std::tmpfile();
  ASSERT_NE(output, nullptr);
  std::string error;
  ASSERT_TRUE(WriteY4mHeader(output, clip.header, &error));
  for (const Y4mFrame& frame : clip.frames) ASSERT_TRUE(WriteY4mFrame(output, frame, &error));
  std::string written(stream.size() + 1, '\0');
  std::rewind(output);
  written.resize(std::fread(written.data(), 1, written.size(), output));
  std::fclose(output);
  EXPECT_EQ(written, stream);
}

// A header may promise frames of gigabytes; the buffer grows with the bytes
// that actually arrive, and the error names the frame and what is missing.
TEST(Y4mStream, TruncatedHugeFrameCostsOnlyTheBytesRead) {
  const std::string stream = "YUV4MPEG2 W16384 H16384 F1:1 C444p16\nFRAME\n" + std::string(3000, 'x');
  std::FILE* input = fmemopen(const_cast<char*>(stream.data()), stream.size(), "rb");
  ASSERT_NE(input, nullptr);
  Y4mHeader header;
  Y4mFrame frame;
  std::string error;
  ASSERT_TRUE(ReadY4mHeader(input, &header, &error)) << error;
  EXPECT_EQ(ReadY4mFrame(input, header, 0, &frame, &error), FrameReadResult::kError);
  std::fclose(input);
  const size_t frameBytes = size_t{16384} * 16384 * 3 * 2;
  EXPECT_EQ(error, "the input ends inside frame 0: " + std::to_string(frameBytes - 3000) + " of its " +
                       std::to_string(frameBytes) + " bytes are missing");
  EXPECT_LE(frame.data.capacity(), size_t{4} << 20);
}

// A file owns its frame count and gives any frame by number, cut last frame
// or not; frames of differing lengths, and pipes, are read in order only.
TEST(Y4mStream, FilesAreReadByFrameNumberAndKnowTheirCutLastFrame) {
  ScratchDirectory scratch;
  for (const char* tags : {" W6 H4 F25:1 It C420jpeg", " W5 H3 F25:1 Ib C422p10", " W7 H2 F25:1 Cmono"}) {
    SCOPED_TRACE(tags);
    Y4mClip clip = RandomClip(tags, 7, 3);
    clip.frames[1].parameters.clear();
    const std::string bytes = SerializeClip(clip);
    const size_t frameBytes = Y4mFrameBytes(clip.header.format);
    const struct {
      const char* name;
      size_t cutBytes;  // bytes of the stream's end left off
      int64_t wholeFrames;
      int64_t missing;  // of the cut frame; 0 when whole
    } cases[] = {{"whole", 0, 7, 0},
                 {"cut in the planes", 3, 6, 3},
                 {"cut after the FRAME line", frameBytes, 6, static_cast<int64_t>(frameBytes)}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      WriteFileBytes(scratch.File("in.y4m"), bytes.substr(0, bytes.size() - c.cutBytes));
      Y4mInput input;
      std::string error;
      ASSERT_TRUE(OpenY4mInput(scratch.File("in.y4m"), &input, &error)) << error;
      EXPECT_TRUE(input.indexed);
      EXPECT_EQ(input.frameCount, c.wholeFrames);
      EXPECT_EQ(input.cut.cut, c.missing != 0);
      if (c.missing != 0) {
        EXPECT_EQ(input.cut.frame, c.wholeFrames);
        EXPECT_EQ(input.cut.missingBytes, c.missing);
      }
      Y4mFrame frame;
      for (int64_t number : {5, 2, 3, 0, 6}) {
        const FrameReadResult read = ReadY4mFrameAt(&input, number, &frame, &error);
        if (number >= c.wholeFrames) {
          EXPECT_EQ(read, FrameReadResult::kEndOfStream);
          continue;
        }
        ASSERT_EQ(read, FrameReadResult::kFrame) << number << ": " << error;
        EXPECT_TRUE(frame.data == clip.frames[static_cast<size_t>(number)].data) << number;
      }
      CloseY4mInput(&input);
    }
  }
  // FRAME parameters change the frames' lengths: no index, reading in order
  // still works. Through a pipe nothing is indexed either.
  const std::string withParameters = SerializeClip(RandomClip(" W6 H4 F25:1 It C420jpeg", 3, 4));
  WriteFileBytes(scratch.File("parameters.y4m"), withParameters);
  Y4mInput input;
  std::string error;
  ASSERT_TRUE(OpenY4mInput(scratch.File("parameters.y4m"), &input, &error)) << error;
  EXPECT_TRUE(input.seekable);
  EXPECT_FALSE(input.indexed);
  Y4mFrame frame;
  int64_t frames = 0;
  while (ReadNextY4mFrame(&input, &frame, &error) == FrameReadResult::kFrame) ++frames;
  EXPECT_EQ(frames, 3);
  CloseY4mInput(&input);
  std::FILE* pipe = popen(("cat '" + scratch.File("parameters.y4m") + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  ASSERT_TRUE(AttachY4mInput(pipe, &input, &error)) << error;
  EXPECT_FALSE(input.seekable);
  EXPECT_FALSE(input.indexed);
  EXPECT_EQ(ReadNextY4mFrame(&input, &frame, &error), FrameReadResult::kFrame);
  pclose(pipe);
}

}  // namespace
