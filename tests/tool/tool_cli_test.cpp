// The zelvane command as users run it: bad input and bad options, the
// options' mapping onto the plug-in's settings, the preview and the demo.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/tool/tool_test_support.h"
#include "tools/zelvane/pixel_conversion.h"

namespace {

// A 4x2 frame in 4:2:0 at 8 bits holds 8 luma bytes and two 2x1 chroma planes of 2 bytes each.
// That is the 12 bytes of kGoodFrame, and the 12 the truncation case counts ("7 of its 12 bytes").
const std::string kGoodHeader = "YUV4MPEG2 W4 H2 F25:1 It A1:1 C420jpeg\n";
const std::string kGoodFrame = "FRAME\n" + std::string(8, '\x50') + std::string(4, '\x80');
// At 10 bits, 5x6 luma is 60 bytes and each 3x3 chroma plane is 18 bytes. Taking off one byte per
// chroma row (3 rows, 2 planes) leaves a 90-byte frame, the length ffmpeg writes for this format.
const std::string kShortChromaHeader = "YUV4MPEG2 W5 H6 F25:1 Ip C420p10\n";
const std::string kShortChromaFrame = "FRAME\n" + std::string(60 + 2 * 18 - 2 * 3, '\x01');

// One row of the failure table. In these cases, malformed streams end with status 1 and rejected
// options with status 2. Cases that fail before the header is read expect nothing on stdout.
struct BadCase {
  const char* name;
  std::string input;
  std::string arguments;
  int exitCode;
  std::string message;      // expected in stderr
  std::string outputBytes;  // what stdout must hold: the whole frames before the fault
};

// Each case feeds its bytes on stdin and checks the status, one line on stderr, and the exact
// stdout. So a fault in frame N leaves the header and frames 0 to N-1 written, and nothing after
// them.
TEST(ToolCli, BadInputAndOptionsFailCleanly) {
  const BadCase cases[] = {
      {"empty input", "", "", 1, "the input is empty", ""},
      {"not Y4M", "RIFF....WAVEfmt ", "", 1, "not a Y4M stream", ""},
      {"zero width", "YUV4MPEG2 W0 H2 F25:1\n", "", 1, "'W0': the width must be a whole number from 1 to 16384", ""},
      {"negative height", "YUV4MPEG2 W4 H-2 F25:1\n", "", 1, "'H-2': the height must be", ""},
      {"absurd width", "YUV4MPEG2 W16385 H2 F25:1\n", "", 1, "'W16385': the width must be", ""},
      {"overlong number", "YUV4MPEG2 W4 H99999999999999999999 F25:1\n", "", 1, "the height must be", ""},
      {"no height", "YUV4MPEG2 W4 F25:1\n", "", 1, "no H tag (height)", ""},
      {"no rate", "YUV4MPEG2 W4 H2\n", "", 1, "no F tag (frame rate)", ""},
      {"zero rate", "YUV4MPEG2 W4 H2 F0:1\n", "", 1, "'F0:1': the frame rate must be N:D", ""},
      {"header line in CR LF", "YUV4MPEG2 W4 H2 F25:1 C420jpeg\r\n", "", 1,
       "the header line ends in CR LF (a carriage return before the newline)", ""},
      {"FRAME line in CR LF", kGoodHeader + kGoodFrame + "FRAME\r\n" + std::string(12, 'a'), "", 1,
       "frame 1: the FRAME line ends in CR LF", kGoodHeader + kGoodFrame},
      {"FRAME parameters in CR LF", kGoodHeader + "FRAME Ixyz\r\n" + std::string(12, 'a'), "", 1,
       "frame 0: the FRAME line ends in CR LF", kGoodHeader},
      // ffmpeg's odd width above 8 bits: 5x6 4:2:0 at 10 bits is 60 + 2 * 18
      // bytes, but its chroma rows come 1 byte short, 2 * 3 bytes in all.
      {"short chroma rows, two frames", kShortChromaHeader + kShortChromaFrame + kShortChromaFrame, "", 1,
       "frame 0: the stream looks like ffmpeg's Y4M for an odd width (5) above 8 bits, whose chroma rows are one "
       "byte short",
       kShortChromaHeader},
      {"short chroma rows, one frame", kShortChromaHeader + kShortChromaFrame, "", 1,
       "frame 0: the stream looks like ffmpeg's Y4M for an odd width (5) above 8 bits, whose chroma rows are one "
       "byte short; neither zelvane nor ffmpeg can read it back. Give the video an even width",
       kShortChromaHeader},
      {"repeated tag", "YUV4MPEG2 W4 H2 W4 F25:1\n", "", 1, "the W tag appears twice", ""},
      {"bad interlacing", "YUV4MPEG2 W4 H2 F25:1 Ix\n", "", 1, "one of Ip, It, Ib, Im, I?", ""},
      {"unsupported colour space", "YUV4MPEG2 W4 H2 F25:1 C444alpha\n", "", 1,
       "colour space '444alpha' is not supported; convert with ffmpeg -pix_fmt yuv444p (supported are 420jpeg, "
       "420paldv, 420mpeg2, 420, 422, 444, 411, mono",
       ""},
      {"header without newline", "YUV4MPEG2 W4 H2 F25:1", "", 1, "no terminating newline", ""},
      {"header too long", "YUV4MPEG2 W4 H2 F25:1 X" + std::string(5000, 'a') + "\n", "", 1, "longer than 4096 bytes",
       ""},
      {"truncated second frame", kGoodHeader + kGoodFrame + "FRAME\n" + std::string(5, 'a'), "", 1,
       "the input ends inside frame 1: 7 of its 12 bytes are missing", kGoodHeader + kGoodFrame},
      {"missing FRAME marker", kGoodHeader + kGoodFrame + "FRAMX\n" + std::string(12, 'a'), "", 1,
       "frame 1: expected a FRAME marker, found 'FRAMX\\x0a'", kGoodHeader + kGoodFrame},
      {"garbage after a frame", kGoodHeader + kGoodFrame + "\n", "", 1, "frame 1: expected a FRAME marker",
       kGoodHeader + kGoodFrame},
      {"shift out of range", kGoodHeader, "--top-h 300", 2,
       "--top-h: '300' is out of range; it must be a whole number from -256 to 256", ""},
      {"shift not a number", kGoodHeader, "--bottom-v=1.5", 2,
       "--bottom-v: '1.5' is not a whole number; it must be a whole number from -256 to 256", ""},
      {"region height zero", kGoodHeader, "--region 0,0,8,0", 2,
       "--region: H '0' in '0,0,8,0' is out of range; it must be a whole number from 1 to 16384", ""},
      {"region left beyond any frame", kGoodHeader, "--region 16384,0,8,8", 2,
       "X '16384' in '16384,0,8,8' is out of range; it must be a whole number from 0 to 16383", ""},
      {"region wider than any frame", kGoodHeader, "--region 0,0,16385,8", 2, "W '16385' in", ""},
      {"region incomplete", kGoodHeader, "--region 1,2,3", 2, "--region: '1,2,3' must be X,Y,W,H", ""},
      {"chroma fields", kGoodHeader, "--chroma-fields maybe", 2, "--chroma-fields: 'maybe' must be yes or no", ""},
      {"preview without file", kGoodHeader, "--preview 3", 2, "--preview: '3' must be N:FILE.png", ""},
      {"preview zoom", kGoodHeader, "--preview 0:p.png --preview-zoom 17", 2,
       "--preview-zoom: '17' is out of range; it must be a whole number from 1 to 16", ""},
      {"missing value", kGoodHeader, "--top-v", 2, "--top-v needs a value", ""},
      {"unknown option", kGoodHeader, "--sharpen", 2, "unknown option '--sharpen'", ""},
      {"three files", kGoodHeader, "a b c", 2, "too many arguments: 'c'", ""},
      {"output twice", kGoodHeader, "-o a.y4m - b.y4m", 2, "OUTPUT given twice: as -o 'a.y4m' and as 'b.y4m'", ""},
      {"frame range reversed", kGoodHeader, "--frames 5:2", 2, "--frames: '5:2' ends before it starts", ""},
      {"frame range malformed", kGoodHeader, "--frames 3", 2, "--frames: '3' must be A:B", ""},
      {"frame range negative", kGoodHeader, "--frames -1:2", 2, "--frames: '-1:2' must be A:B", ""},
      // The preview file is claimed before the first frame, not at frame N.
      {"preview in a missing directory", kGoodHeader + kGoodFrame + kGoodFrame, "--preview 1:missing/p.png", 1,
       "--preview: cannot write 'missing/p.png': No such file or directory", ""},
      {"preview beyond the stream", kGoodHeader + kGoodFrame, "--preview 5:p.png", 1,
       "--preview: frame 5 does not exist; the stream has 1 frame\n", kGoodHeader + kGoodFrame},
  };
  // One scratch directory serves every case; in.y4m is overwritten each time.
  ScratchDirectory scratch;
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(scratch.File("in.y4m"), c.input);
    // Input comes through a redirect, not a file name, so the tool reads stdin and writes its
    // output to stdout, where `out` captures it.
    const CommandResult result = RunShell(ToolCommand() + " " + c.arguments + " < in.y4m", scratch.path);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // The only newline must be the last character, so the whole diagnostic is one terminated line.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line of message: " << result.err;
    // Compared byte for byte. A fault partway through keeps only complete frames, never part of
    // the frame where reading stopped.
    EXPECT_EQ(result.out, c.outputBytes);
  }
}

// File-level failures all end with status 1: an output path whose directory is missing, a full
// device, an absent input, and a bad header.
TEST(ToolCli, UnwritableOutputAndMissingInputFail) {
  ScratchDirectory scratch;
  WriteFileBytes(scratch.File("in.y4m"), kGoodHeader + kGoodFrame);
  const CommandResult noDirectory = RunShell(ToolCommand() + " in.y4m missing/out.y4m", scratch.path);
  EXPECT_EQ(noDirectory.exitCode, 1);
  EXPECT_NE(noDirectory.err.find("cannot open the output 'missing/out.y4m'"), std::string::npos) << noDirectory.err;

  // Writes to /dev/full fail with ENOSPC, so the tool must report the write error's system text
  // instead of exiting 0.
  const CommandResult full = RunShell(ToolCommand() + " in.y4m > /dev/full", scratch.path);
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_NE(full.err.find("cannot write the output: No space left on device"), std::string::npos) << full.err;

  const CommandResult noInput = RunShell(ToolCommand() + " absent.y4m out.y4m", scratch.path);
  EXPECT_EQ(noInput.exitCode, 1);
  EXPECT_NE(noInput.err.find("cannot open the input 'absent.y4m'"), std::string::npos) << noInput.err;
  // A bad header never creates the output file.
  WriteFileBytes(scratch.File("bad.y4m"), "YUV4MPEG2 W0 H2 F25:1\n");
  // The header is checked before the output is opened, so a header rejected with status 1 leaves
  // no output file behind.
  EXPECT_EQ(RunShell(ToolCommand() + " bad.y4m never.y4m", scratch.path).exitCode, 1);
  // Opening with ifstream is the existence test: good() is false when the file was never created.
  EXPECT_FALSE(std::ifstream(scratch.File("never.y4m")).good());
}

// Each option lands on its own track bar or check box: the tool's output
// equals the plug-in's result through hand-filled host records with exactly
// those settings, frame by frame (frame numbers from 0).
TEST(ToolCli, OptionsDriveThePluginSettings) {
  // The cases fix the PluginSettings layout: eight values (top-v, top-h, bottom-v, bottom-h,
  // region y, x, height, width), then four flags (fill-edges, field-rate, invert-parity,
  // show-region). For example, --region 6,2,20,7 becomes 2, 6, 7, 20.
  struct Case {
    const char* arguments;
    PluginSettings settings;  // region default: the whole 40 × 12 frame
  };
  const Case cases[] = {
      {"", {{0, 0, 0, 0, 0, 0, 12, 40}, {0, 0, 0, 0}}},
      {"--top-h 5 --top-v -3", {{-3, 5, 0, 0, 0, 0, 12, 40}, {0, 0, 0, 0}}},
      {"--bottom-h=-13 --bottom-v 9 --fill-edges", {{0, 0, 9, -13, 0, 0, 12, 40}, {1, 0, 0, 0}}},
      {"--top-h 3 --bottom-h 11 --region 6,2,20,7", {{0, 3, 0, 11, 2, 6, 7, 20}, {0, 0, 0, 0}}},
      {"--top-h 4 --bottom-h -4 --field-rate", {{0, 4, 0, -4, 0, 0, 12, 40}, {0, 1, 0, 0}}},
      {"--top-h 4 --bottom-h -4 --field-rate --invert-parity", {{0, 4, 0, -4, 0, 0, 12, 40}, {0, 1, 1, 0}}},
      {"--top-v 2 --show-region --region 3,1,9,4", {{2, 0, 0, 0, 1, 3, 4, 9}, {0, 0, 0, 1}}},
  };
  // Three frames whose header carries an unknown X tag, which must come back unchanged in the
  // output's tag text.
  const Y4mClip clip = RandomClip(" W40 H12 F30000:1001 It A1:1 C444 XORIGIN=TEST", 3, 11);
  ScratchDirectory scratch;
  WriteFileBytes(scratch.File("in.y4m"), SerializeClip(clip));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The trailing "-" names stdout as OUTPUT, so the frames are read from result.out.
    const CommandResult result = RunShell(ToolCommand() + " " + c.arguments + " in.y4m -", scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // A plain successful run writes nothing to stderr, with or without options.
    EXPECT_EQ(result.err, "");
    const Y4mClip output = ParseClip(result.out);
    EXPECT_EQ(output.header.tagText, clip.header.tagText);
    ASSERT_EQ(output.frames.size(), clip.frames.size());
    for (size_t frame = 0; frame < clip.frames.size(); ++frame) {
      // Per-frame parameters after FRAME are copied unchanged; only the sample data is filtered.
      EXPECT_EQ(output.frames[frame].parameters, clip.frames[frame].parameters);
      // The last argument selects per-field 4:2:0 chroma siting. This is the default for an It
      // stream, as InterlacingTagChoosesChromaSiting checks.
      EXPECT_EQ(output.frames[frame].data, ReferenceFilteredFrame(clip, frame, c.settings, true)) << "frame " << frame;
    }
  }
}

// Shifts inside a region leave the samples outside it as they were, in every
// layout: all luma outside, and every chroma sample whose pixels all lie
// outside (a chroma sample straddling the region's edge takes the rounded
// mean of its pixels). The output as a whole is the plug-in's result.
TEST(ToolCli, SamplesOutsideTheRegionKeepTheirCodesInEveryLayout) {
  // pixelsPerChromaSample is the horizontal subsampling of each layout; it maps a chroma column to
  // the luma columns it covers.
  struct Case {
    const char* colourSpace;
    int32_t pixelsPerChromaSample;
  };
  const Case cases[] = {{"444", 1}, {"422", 2}, {"420jpeg", 2}, {"411", 4}};
  // An odd width leaves a last chroma sample that covers fewer pixels: x 42 alone in 4:2:2 and
  // 4:2:0, and x 40 to 42 in 4:1:1. The std::min below handles this.
  constexpr int32_t kWidth = 43;
  constexpr int32_t kHeight = 12;
  // These settings match the command line below: top-v 2, top-h 5, bottom-h -3, region x 9, y 3,
  // width 22, height 6.
  const PluginSettings settings = {{2, 5, 0, -3, 3, 9, 6, 22}, {0, 0, 0, 0}};
  // Mirrors the region's half-open bounds: columns 9 to 30 and rows 3 to 8.
  const auto inRegion = [](int32_t x, int32_t row) { return x >= 9 && x < 9 + 22 && row >= 3 && row < 3 + 6; };
  ScratchDirectory scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colourSpace);
    const Y4mClip clip =
        RandomClip(" W" + std::to_string(kWidth) + " H" + std::to_string(kHeight) + " F25:1 It C" + c.colourSpace, 1,
                   23);
    WriteFileBytes(scratch.File("in.y4m"), SerializeClip(clip));
    const CommandResult result =
        RunShell(ToolCommand() + " --top-v 2 --top-h 5 --bottom-h -3 --region 9,3,22,6 in.y4m", scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Y4mClip output = ParseClip(result.out);
    ASSERT_EQ(output.frames.size(), 1u);
    const std::vector<uint8_t>& before = clip.frames[0].data;
    const std::vector<uint8_t>& after = output.frames[0].data;
    EXPECT_EQ(after, ReferenceFilteredFrame(clip, 0, settings, true));

    const Y4mFormat& format = clip.header.format;
    for (int32_t row = 0; row < kHeight; ++row) {
      for (int32_t x = 0; x < kWidth; ++x) {
        // With 8-bit samples the luma plane comes first, one byte per pixel, so a pixel's offset
        // is row * width + x.
        const size_t at = static_cast<size_t>(row) * kWidth + x;
        if (!inRegion(x, row)) {
          ASSERT_EQ(after[at], before[at]) << "luma row " << row << " x " << x;
        }
      }
    }
    // The conversion plan lists, for each chroma row, the frame rows it draws from. A chroma
    // sample counts as touched if any pixel on any of those rows lies in the region.
    const ConversionPlan plan = MakeConversionPlan(format, true);
    const PlaneGeometry chroma = ChromaPlaneGeometry(format);
    bool insideChanged = false;
    for (int32_t plane = 0; plane < 2; ++plane) {
      // Chroma planes follow the luma plane one after the other: plane 0 at LumaPlaneBytes, plane
      // 1 one chroma plane further on.
      const size_t base = LumaPlaneBytes(format) + static_cast<size_t>(plane) * ChromaPlaneBytes(format);
      for (int32_t chromaRow = 0; chromaRow < chroma.height; ++chromaRow) {
        const ChromaRowSources& rows = plan.frameRowsOfChromaRow[static_cast<size_t>(chromaRow)];
        for (int32_t column = 0; column < chroma.width; ++column) {
          bool touchesRegion = false;
          for (int32_t k = 0; k < rows.count; ++k) {
            for (int32_t x = column * c.pixelsPerChromaSample;
                 x < std::min(kWidth, (column + 1) * c.pixelsPerChromaSample); ++x) {
              touchesRegion |= inRegion(x, rows.rows[k]);
            }
          }
          const size_t at = base + static_cast<size_t>(chromaRow) * chroma.width + column;
          if (!touchesRegion) {
            ASSERT_EQ(after[at], before[at]) << "chroma row " << chromaRow << " column " << column;
          } else {
            // Samples that touch the region may or may not change. Their values are already
            // checked by the whole-frame comparison above.
            insideChanged |= after[at] != before[at];
          }
        }
      }
    }
    // If no chroma sample that touches the region changed, the check outside the region would
    // prove nothing for this layout.
    EXPECT_TRUE(insideChanged) << "the case cannot tell";
  }
}

// 4:2:0 chroma belongs to one field unless the stream says Ip, and
// --chroma-fields overrides the tag either way.
TEST(ToolCli, InterlacingTagChoosesChromaSiting) {
  // perField is the chroma siting the output must match. Missing, It, Ib and Im tags give
  // per-field siting; Ip gives frame siting; --chroma-fields overrides either way.
  struct Case {
    const char* interlacing;
    const char* arguments;
    bool perField;
  };
  const Case cases[] = {{" It", "", true},
                        {" Ib", "", true},
                        {" Im", "", true},
                        {"", "", true},
                        {" Ip", "", false},
                        {" Ip", "--chroma-fields yes", true},
                        {" It", "--chroma-fields no", false}};
  // Vertical shifts (top-v 4, bottom-v -6) were chosen because 4:2:0 siting changes which rows a
  // chroma row draws from.
  const PluginSettings settings = {{4, 0, -6, 0, 0, 0, 12, 40}, {0, 0, 0, 0}};
  ScratchDirectory scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.interlacing) + " " + c.arguments);
    const Y4mClip clip = RandomClip(std::string(" W40 H12 F25:1") + c.interlacing + " C420jpeg", 1, 3);
    WriteFileBytes(scratch.File("in.y4m"), SerializeClip(clip));
    const CommandResult result =
        RunShell(ToolCommand() + " --top-v 4 --bottom-v -6 " + c.arguments + " in.y4m -", scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Y4mClip output = ParseClip(result.out);
    ASSERT_EQ(output.frames.size(), 1u);
    const std::vector<uint8_t> expected = ReferenceFilteredFrame(clip, 0, settings, c.perField);
    // This guard requires the two sitings to give different frames. Without it, a wrong siting
    // could still pass the EXPECT below.
    ASSERT_NE(expected, ReferenceFilteredFrame(clip, 0, settings, !c.perField)) << "the case cannot tell";
    EXPECT_EQ(output.frames[0].data, expected);
  }
}

// Decoded pixels are packed RGB, three bytes each, in row-major order; At returns a pointer to
// pixel (x, y).
struct PngImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int32_t x, int32_t y) const { return rgb.data() + 3 * (static_cast<size_t>(y) * width + x); }
};

// Uses libpng's simplified API. On failure it records a test failure; if the header cannot be read
// it returns an empty image, so size assertions fail instead of reads running past the data.
PngImage ReadPng(const std::string& path) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  // The simplified API requires the version field to be set and the rest of the struct zeroed
  // before begin_read.
  png.version = PNG_IMAGE_VERSION;
  PngImage image;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
    ADD_FAILURE() << "cannot read " << path << ": " << png.message;
    return image;
  }
  // The output format is set between begin and finish, so libpng converts any stored format to
  // 8-bit RGB.
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int32_t>(png.width);
  image.height = static_cast<int32_t>(png.height);
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 asks for tightly packed rows, matching At's 3 * width bytes per row.
  if (png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << "cannot decode " << path << ": " << png.message;
  }
  return image;
}

// The preview shows the region of the chosen frame zoomed, input left and
// output right: identical halves without shifts, differing ones with.
TEST(ToolCli, PreviewShowsTheRegionBeforeAndAfter) {
  ScratchDirectory scratch;
  constexpr int32_t kZoom = 3;
  constexpr int32_t kGap = 8;
  for (const char* colourSpace : {"C444", "C411"}) {
    const Y4mClip clip = RandomClip(std::string(" W40 H12 F25:1 It ") + colourSpace, 3, 5);
    WriteFileBytes(scratch.File("in.y4m"), SerializeClip(clip));
    for (const char* shifts : {"", "--bottom-h 12"}) {
      SCOPED_TRACE(std::string(colourSpace) + " " + shifts);
      const CommandResult result = RunShell(
          ToolCommand() + " " + shifts + " --region 4,2,10,6 --preview 2:p.png --preview-zoom 3 in.y4m out.y4m",
          scratch.path);
      ASSERT_EQ(result.exitCode, 0) << result.err;
      const PngImage image = ReadPng(scratch.File("p.png"));
      // Layout: the region (10x6) zoomed 3 times on each side, with an 8-pixel gap between. That
      // gives 2 * 30 + 8 = 68 by 18.
      ASSERT_EQ(image.width, 2 * 10 * kZoom + kGap);
      ASSERT_EQ(image.height, 6 * kZoom);
      bool halvesDiffer = false;
      for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < 10 * kZoom; ++x) {
          const uint8_t* left = image.At(x, y);
          // The right-hand copy of a pixel sits one zoomed region width plus the gap further
          // right.
          const uint8_t* right = image.At(x + 10 * kZoom + kGap, y);
          // Nearest neighbour: every pixel repeats the top-left one of its block.
          ASSERT_EQ(std::memcmp(left, image.At(x / kZoom * kZoom, y / kZoom * kZoom), 3), 0);
          halvesDiffer |= std::memcmp(left, right, 3) != 0;
        }
      }
      // With no shifts the output equals the input, so the halves must match exactly. With
      // --bottom-h 12 at least one pixel must differ.
      EXPECT_EQ(halvesDiffer, std::string(shifts).size() > 0);
    }
  }
}

// --preview-area shows another part of the frame than the region, here the
// whole frame, without changing what is shifted: the output is the same, and
// the halves differ inside the region only.
TEST(ToolCli, PreviewAreaLeavesTheShiftedRegionAlone) {
  const Y4mClip clip = RandomClip(" W40 H12 F25:1 It C444", 3, 5);
  ScratchDirectory scratch;
  WriteFileBytes(scratch.File("in.y4m"), SerializeClip(clip));
  const std::string shift = ToolCommand() + " --bottom-h 12 --region 4,2,10,6 ";
  // A run without a preview gives the reference output; the preview options must not change a byte
  // of it.
  ASSERT_EQ(RunShell(shift + "in.y4m plain.y4m", scratch.path).exitCode, 0);
  const CommandResult result =
      RunShell(shift + "--preview 2:p.png --preview-area 0,0,40,12 --preview-zoom 2 in.y4m out.y4m", scratch.path);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(ReadFileBytes(scratch.File("out.y4m")) == ReadFileBytes(scratch.File("plain.y4m")));
  const PngImage image = ReadPng(scratch.File("p.png"));
  // The whole 40x12 frame at zoom 2 gives halves 80 pixels wide; the right half starts at 80 + 8 =
  // 88.
  ASSERT_EQ(image.width, 2 * 40 * 2 + 8);
  ASSERT_EQ(image.height, 12 * 2);
  bool insideDiffers = false;
  for (int32_t y = 0; y < 12; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      // Sampling (2x, 2y) reads one pixel per source pixel from each zoomed block.
      const bool differ = std::memcmp(image.At(2 * x, 2 * y), image.At(2 * x + 80 + 8, 2 * y), 3) != 0;
      const bool inside = x >= 4 && x < 14 && y >= 2 && y < 8;
      if (!inside) {
        EXPECT_FALSE(differ) << x << "," << y;
      }
      insideDiffers |= differ;
    }
  }
  EXPECT_TRUE(insideDiffers);
  // The area's left edge sits at x 40, just past a 40-pixel frame. This is refused with status 1,
  // not 2, since it can only be checked against the stream's size.
  const CommandResult outside =
      RunShell(shift + "--preview 2:p.png --preview-area 40,0,8,8 in.y4m out.y4m", scratch.path);
  EXPECT_EQ(outside.exitCode, 1);
  EXPECT_NE(outside.err.find("--preview: the --preview-area lies outside the 40x12 frame"), std::string::npos)
      << outside.err;
}

// -h is --help; the help names the whole-frame default and ends with
// examples, the ffmpeg pipeline first; --version is one line.
TEST(ToolCli, HelpAndVersion) {
  struct Case {
    const char* arguments;
    const char* shown;
  };
  // Each case looks for one fragment in stdout: help and version go to stdout with status 0, even
  // when other options come before --version.
  const Case cases[] = {
      {"--help", "Default: the whole frame (not the plug-in's own 640x480"},
      {"-h", "Usage: zelvane [OPTIONS] [INPUT [OUTPUT]]"},
      {"--help",
       "Examples:\n"
       "  ffmpeg -i in.mkv -f yuv4mpegpipe - | zelvane --bottom-h 3 \\\n"
       "    | ffmpeg -f yuv4mpegpipe -i - -c:v libx264 -flags +ildct+ilme out.mkv\n"},
      {"--help", "3 --auto not confident enough (nothing written)"},
      {"--version", "zelvane 1."},
      {"--top-h 3 --version", "zelvane 1."},
      {"estimate -h", "Usage: zelvane estimate"},
      {"estimate --json --help", "--timing"},
  };
  ScratchDirectory scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandResult result = RunShell(ToolCommand() + " " + c.arguments, scratch.path);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
  }
  // -h and --help must give identical text, both for the main command and for estimate.
  EXPECT_EQ(RunShell(ToolCommand() + " -h", scratch.path).out, RunShell(ToolCommand() + " --help", scratch.path).out);
  EXPECT_EQ(RunShell(ToolCommand() + " estimate -h", scratch.path).out,
            RunShell(ToolCommand() + " estimate --help", scratch.path).out);
  const std::string version = RunShell(ToolCommand() + " --version", scratch.path).out;
  // Version output ends in its only newline.
  EXPECT_EQ(version.find('\n'), version.size() - 1) << version;
}

// The default region is the whole frame at every size, and --region reaches
// past the host's 2048 sliders: a 3840x2160 frame is shifted up to its right
// and bottom edges, exactly as the plug-in shifts it with those settings.
TEST(ToolCli, UltraHdFramesAreShiftedToTheirEdges) {
  struct Case {
    const char* arguments;
    PluginSettings settings;
  };
  // Case 1 uses the default region, which becomes the whole 3840x2160 frame. Case 2's region ends
  // exactly at x 3840 and y 2160. Case 3's 9000x9000 region runs far past both edges.
  const Case cases[] = {
      {"--top-h 5 --bottom-v -3", {{0, 5, -3, 0, 0, 0, 2160, 3840}, {0, 0, 0, 0}}},
      {"--bottom-h 11 --top-v 2 --region 2000,1000,1840,1160", {{2, 0, 0, 11, 1000, 2000, 1160, 1840}, {0, 0, 0, 0}}},
      {"--top-h -7 --fill-edges --region 3000,1500,9000,9000", {{0, -7, 0, 0, 1500, 3000, 9000, 9000}, {1, 0, 0, 0}}},
  };
  constexpr int32_t kWidth = 3840;
  constexpr int32_t kHeight = 2160;
  const Y4mClip clip = RandomClip(" W3840 H2160 F25:1 It C420jpeg", 1, 9);
  ScratchDirectory scratch;
  WriteFileBytes(scratch.File("in.y4m"), SerializeClip(clip));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The reference result is computed first, so the corner check below tests the settings
    // themselves, not the tool.
    const std::vector<uint8_t> expected = ReferenceFilteredFrame(clip, 0, c.settings, true);
    // The case can tell: the plug-in changes the bottom-right corner.
    bool cornerChanged = false;
    // Looks at the bottom-right 8x8 luma block. A region cut short of the edges would leave it
    // unchanged and fail to match the reference.
    for (int32_t row = kHeight - 8; row < kHeight; ++row) {
      for (int32_t x = kWidth - 8; x < kWidth; ++x) {
        const size_t at = static_cast<size_t>(row) * kWidth + x;
        cornerChanged |= expected[at] != clip.frames[0].data[at];
      }
    }
    ASSERT_TRUE(cornerChanged);
    const CommandResult result = RunShell(ToolCommand() + " " + c.arguments + " in.y4m out.y4m", scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const Y4mClip output = ParseClip(ReadFileBytes(scratch.File("out.y4m")));
    ASSERT_EQ(output.frames.size(), 1u);
    // Compared with == instead of EXPECT_EQ, so a mismatch does not print millions of bytes.
    EXPECT_TRUE(output.frames[0].data == expected) << "the 4K frame differs from the plug-in's result";
  }
}

// Runs that succeed: settings that cannot act warn on stderr (status 0), and
// headers with tags of other writers pass through verbatim.
TEST(ToolCli, AcceptedStreamsAndWarnings) {
  struct Case {
    const char* name;
    const char* tags;
    const char* arguments;
    const char* warning;  // the whole of stderr
    bool unchanged;       // the output frames are the input's
  };
  // warning is the whole of stderr, empty for silent runs. unchanged says whether frame 1 comes
  // out equal to the input.
  const Case cases[] = {
      {"region right of the picture", " W40 H12 F25:1 It C444", "--top-h 3 --region 40,0,8,8",
       "zelvane: warning: --region 40,0,8,8 lies wholly outside the 40x12 picture: nothing is shifted\n", true},
      {"region below the picture", " W40 H12 F25:1 It C444", "--top-h 3 --region 0,12,8,8",
       "zelvane: warning: --region 0,12,8,8 lies wholly outside the 40x12 picture: nothing is shifted\n", true},
      {"region partly inside", " W40 H12 F25:1 It C444", "--top-h 3 --region 36,10,100,100", "", false},
      {"invert parity alone", " W40 H12 F25:1 It C444", "--top-h 3 --invert-parity",
       "zelvane: warning: --invert-parity acts only with --field-rate; it changes nothing here\n", false},
      {"invert parity with field rate", " W40 H12 F25:1 It C444", "--top-h 3 --field-rate --invert-parity", "", false},
      {"progressive stream shifted", " W40 H12 F25:1 Ip C444", "--bottom-v 2",
       "zelvane: warning: the stream is tagged progressive (Ip), yet field shifts are set: its even and odd rows "
       "are moved as two fields\n",
       false},
      {"progressive stream, region shown", " W40 H12 F25:1 Ip C444", "--show-region", "", false},
      {"unknown header tags", " W40 H12 F25:1 It Q7 C444 Zfuture=1,2 XA=1", "--top-h 3", "", false},
      {"frame range past the end", " W40 H12 F25:1 It C444", "--top-h 3 --frames 5:9",
       "zelvane: warning: --frames 5:9: the stream has 2 frames; none was processed\n", true},
  };
  ScratchDirectory scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two frames, so "past the end" in the last case means starting beyond frame 1.
    const Y4mClip clip = RandomClip(c.tags, 2, 17);
    WriteFileBytes(scratch.File("in.y4m"), SerializeClip(clip));
    const CommandResult result = RunShell(ToolCommand() + " " + c.arguments + " in.y4m", scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, c.warning);
    const Y4mClip output = ParseClip(result.out);
    // Unknown tags such as Q7, Zfuture and XA are copied into the output header exactly.
    EXPECT_EQ(output.header.tagText, c.tags);
    ASSERT_EQ(output.frames.size(), clip.frames.size());
    // Only frame 1 is compared. Both "unchanged" cases (a region wholly outside, a range past the
    // end) leave every frame untouched.
    EXPECT_EQ(output.frames[1].data == clip.frames[1].data, c.unchanged);
  }
}

// --frames A:B runs the plug-in on frames A to B only (numbered as in the
// stream) and copies the others byte for byte. At 16 bits the conversion to
// the host format loses precision, so a copy cannot be a converted frame.
TEST(ToolCli, FrameRangeProcessesOnlyItsFrames) {
  struct Case {
    const char* arguments;
    size_t first;
    size_t last;
  };
  // An end past the stream is clamped: 3:99 on five frames processes frames 3 and 4.
  const Case cases[] = {{"--frames 1:3", 1, 3}, {"--frames=0:0", 0, 0}, {"--frames 3:99", 3, 4}};
  // bottom-h 6 over the whole 20x8 frame, the same as the --bottom-h 6 given on the command line.
  const PluginSettings settings = {{0, 0, 0, 6, 0, 0, 8, 20}, {0, 0, 0, 0}};
  const Y4mClip clip = RandomClip(" W20 H8 F25:1 It C444p16", 5, 13);
  const PluginSettings identity = {{0, 0, 0, 0, 0, 0, 8, 20}, {0, 0, 0, 0}};
  // Even with zero shifts, round-tripping 16-bit samples through the host format changes frame 0.
  // So an output frame equal to the input cannot have passed through the plug-in.
  ASSERT_NE(ReferenceFilteredFrame(clip, 0, identity, true), clip.frames[0].data) << "the case cannot tell";
  ScratchDirectory scratch;
  WriteFileBytes(scratch.File("in.y4m"), SerializeClip(clip));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandResult result = RunShell(ToolCommand() + " --bottom-h 6 " + c.arguments + " in.y4m", scratch.path);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Y4mClip output = ParseClip(result.out);
    ASSERT_EQ(output.frames.size(), clip.frames.size());
    for (size_t frame = 0; frame < clip.frames.size(); ++frame) {
      const bool inRange = frame >= c.first && frame <= c.last;
      EXPECT_EQ(output.frames[frame].parameters, clip.frames[frame].parameters);
      EXPECT_EQ(output.frames[frame].data,
                inRange ? ReferenceFilteredFrame(clip, frame, settings, true) : clip.frames[frame].data)
          << "frame " << frame;
    }
  }
}

// The demo leaves its clips and picture behind, and its correction removes
// most of the combing it measures.
TEST(ToolCli, DemoCorrectsItsMisalignedClip) {
  ScratchDirectory scratch;
  const CommandResult result = RunShell(ToolCommand() + " demo out", scratch.path);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The demo's suggested command line, with the shifts it measured on its own misaligned clip.
  EXPECT_NE(result.out.find("--bottom-h -21 --bottom-v -3 --fill-edges"), std::string::npos) << result.out;
  const size_t measures = result.out.find("before ");
  ASSERT_NE(measures, std::string::npos) << result.out;
  double before = 0;
  double after = 0;
  // Both numbers are read from the text after "before "; anything but two parsed values fails the
  // test.
  ASSERT_EQ(std::sscanf(result.out.c_str() + measures, "before %lf, after %lf", &before, &after), 2) << result.out;
  EXPECT_GT(before, 3.0);
  // The correction must cut the combing measure at least tenfold, from a "before" value above 3.
  EXPECT_LT(after, before / 10);

  const Y4mClip input = ParseClip(ReadFileBytes(scratch.File("out/input.y4m")));
  const Y4mClip output = ParseClip(ReadFileBytes(scratch.File("out/output.y4m")));
  EXPECT_EQ(input.frames.size(), 10u);
  EXPECT_EQ(output.frames.size(), 10u);
  // The demo input is tagged top field first, and it and the output each hold 10 frames.
  EXPECT_EQ(input.header.interlace, 't');
  const PngImage preview = ReadPng(scratch.File("out/before-after.png"));
  // Two 720-pixel-wide halves at zoom 2 with the 8-pixel gap, 480 rows high at zoom 2.
  EXPECT_EQ(preview.width, 2 * 720 * 2 + 8);
  EXPECT_EQ(preview.height, 480 * 2);
}

}  // namespace
