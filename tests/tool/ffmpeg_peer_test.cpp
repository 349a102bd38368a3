// The tool between two real ffmpeg processes: ffmpeg writes interlaced clips
// in several formats into a pipe, zelvane filters them, and ffmpeg must read
// the result back with the same frame count and format. Needs Debian's
// ffmpeg (and ffprobe) on the PATH.
#include <gtest/gtest.h>

#include <string>

#include "tests/tool/tool_test_support.h"
#include "tools/zelvane/y4m_stream.h"

namespace {

bool HaveFfmpeg(const std::string& directory) {
  return RunShell("command -v ffmpeg && command -v ffprobe", directory).exitCode == 0;
}

// ffmpeg's Y4M muxer writes samples above 8 bits in odd widths with short
// chroma rows (and its own demuxer cannot read them back), so odd widths are
// tested at 8 bits only.
struct FormatCase {
  const char* pixelFormat;
  const char* size;  // W:H
  bool exactRoundTrip;
};

const FormatCase kFormats[] = {
    {"yuv420p", "320:240", true},     {"yuv420p", "321:243", true},  {"yuv422p", "323:242", true},
    {"yuv422p10le", "320:240", true}, {"yuv444p12le", "176:122", true}, {"gray", "175:121", true},
    {"gray10le", "160:120", true},    {"yuv420p16le", "176:120", false}, {"yuv411p", "720:480", true},
    {"yuv411p", "318:241", true},
};

std::string FfmpegClip(const FormatCase& format) {
  return std::string("ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=50:duration=0.16 -vf scale=") +
         format.size + ",interlace -pix_fmt " + format.pixelFormat + " -strict -1 -f yuv4mpegpipe -";
}

std::string Probe(const std::string& file) {
  return "ffprobe -v error -count_frames -show_entries stream=nb_read_frames,pix_fmt,width,height,field_order "
         "-of csv=p=0 " +
         file;
}

TEST(FfmpegPeer, ClipsSurviveThePipeInEveryFormat) {
  ScratchDirectory scratch;
  ASSERT_TRUE(HaveFfmpeg(scratch.path)) << "ffmpeg and ffprobe are needed: apt-get install ffmpeg";
  for (const FormatCase& format : kFormats) {
    SCOPED_TRACE(std::string(format.pixelFormat) + " " + format.size);
    // Identity: both ends of zelvane are pipes.
    const CommandResult identity = RunShell(
        FfmpegClip(format) + " | tee clip.y4m | " + ToolCommand() + " 2> tool.err | cat > identity.y4m && cat tool.err",
        scratch.path);
    ASSERT_EQ(identity.exitCode, 0) << identity.err;
    EXPECT_EQ(identity.out, "") << "zelvane wrote to stderr on success";
    const std::string clip = ReadFileBytes(scratch.File("clip.y4m"));
    const Y4mClip parsed = ParseClip(clip);
    ASSERT_EQ(parsed.frames.size(), 4u);
    if (format.exactRoundTrip) {
      EXPECT_TRUE(ReadFileBytes(scratch.File("identity.y4m")) == clip) << "identity output differs";
    }

    // Shifted: ffmpeg reads the result back as it wrote the input, and every
    // frame is what the plug-in gives through the host records.
    const CommandResult shifted = RunShell(ToolCommand() +
                                               " --bottom-h 3 --top-v -5 --fill-edges < clip.y4m | "
                                               "cat > shifted.y4m && " +
                                               Probe("clip.y4m") + " && " + Probe("shifted.y4m"),
                                           scratch.path);
    ASSERT_EQ(shifted.exitCode, 0) << shifted.err;
    const size_t split = shifted.out.find('\n');
    ASSERT_NE(split, std::string::npos);
    EXPECT_EQ(shifted.out.substr(0, split + 1), shifted.out.substr(split + 1));
    EXPECT_NE(shifted.out.find(",tt,4"), std::string::npos) << shifted.out;

    const Y4mClip output = ParseClip(ReadFileBytes(scratch.File("shifted.y4m")));
    ASSERT_EQ(output.frames.size(), parsed.frames.size());
    const PluginSettings settings = {{-5, 0, 0, 3, 0, 0, parsed.header.format.height, parsed.header.format.width},
                                     {1, 0, 0, 0}};
    for (size_t frame = 0; frame < parsed.frames.size(); ++frame) {
      EXPECT_TRUE(output.frames[frame].data == ReferenceFilteredFrame(parsed, frame, settings, true))
          << "frame " << frame;
    }
  }
}

// The pipeline of the README: a container decoded by ffmpeg, filtered, and
// encoded interlaced with libx264; the result keeps the frames and the field
// order of the source.
TEST(FfmpegPeer, DecodeFilterEncodePipelineWorks) {
  ScratchDirectory scratch;
  ASSERT_TRUE(HaveFfmpeg(scratch.path)) << "ffmpeg and ffprobe are needed: apt-get install ffmpeg";
  const std::string probe =
      "ffprobe -v error -count_frames -show_entries stream=codec_name,field_order,nb_read_frames -of csv=p=0 ";
  const CommandResult result = RunShell(
      "ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=50:duration=0.4 -vf interlace -c:v ffv1 in.mkv && "
      "ffmpeg -v error -i in.mkv -f yuv4mpegpipe - | " +
          ToolCommand() +
          " --bottom-h 3 | ffmpeg -v error -f yuv4mpegpipe -i - -c:v libx264 -flags +ildct+ilme out.mkv && " + probe +
          "in.mkv && " + probe + "out.mkv",
      scratch.path);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const size_t split = result.out.find('\n');
  ASSERT_NE(split, std::string::npos) << result.out;
  const std::string source = result.out.substr(0, split);
  ASSERT_EQ(source.rfind("ffv1,", 0), 0u) << source;
  EXPECT_EQ(result.out.substr(split + 1), "h264," + source.substr(5) + "\n");
  EXPECT_NE(source.find(",10"), std::string::npos) << source;
  EXPECT_EQ(source.find("progressive"), std::string::npos) << source;
}

// NTSC DV as captured over FireWire (4:1:1, bottom field first, here in
// AVI) decoded straight into the pipe: estimate and --auto read it, and
// ffmpeg reads the result back in DV's own pixel format.
TEST(FfmpegPeer, NtscDvGoesThroughEstimateAndAuto) {
  ScratchDirectory scratch;
  ASSERT_TRUE(HaveFfmpeg(scratch.path)) << "ffmpeg and ffprobe are needed: apt-get install ffmpeg";
  const std::string decode = "ffmpeg -v error -i tape.avi -f yuv4mpegpipe - | ";
  const CommandResult result = RunShell(
      "ffmpeg -v error -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 6 -vf setfield=bff "
      "-c:v dvvideo -pix_fmt yuv411p tape.avi && " +
          decode + ToolCommand() + " estimate - && " + decode + ToolCommand() +
          " --auto --min-confidence 0 - out.y4m && " + Probe("out.y4m"),
      scratch.path);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("zelvane estimate: standard input, 720x480, 6 frames"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("720,480,yuv411p,bb,6\n"), std::string::npos) << result.out;
}

// The pixel format every refusal names is one ffmpeg writes as Y4M and
// zelvane reads.
TEST(FfmpegPeer, RefusalsNameAPixelFormatThatWorks) {
  ScratchDirectory scratch;
  ASSERT_TRUE(HaveFfmpeg(scratch.path)) << "ffmpeg and ffprobe are needed: apt-get install ffmpeg";
  for (const char* refused :
       {"420p8", "422p17", "444p010", "mono8", "mono13", "444alpha", "411p10", "410", "440p12", "444p32f", "rgb"}) {
    const std::string pixelFormat = NearestPixelFormat(refused);
    SCOPED_TRACE(std::string(refused) + " -> " + pixelFormat);
    const CommandResult result =
        RunShell("ffmpeg -v error -f lavfi -i testsrc2=size=64x48 -frames:v 2 -pix_fmt " + pixelFormat +
                     " -f yuv4mpegpipe - | " + ToolCommand() + " --top-h 3 > out.y4m",
                 scratch.path);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ParseClip(ReadFileBytes(scratch.File("out.y4m"))).frames.size(), 2u);
  }
}

}  // namespace
