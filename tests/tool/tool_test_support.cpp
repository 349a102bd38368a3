/*
 * Implements the test helpers. Shell scripts are written into a scratch directory and run under
 * bash, either with stdout and stderr captured in files or on a pseudo-terminal. Y4M streams are
 * parsed from and serialized back to in-memory bytes, and random clips come from a seeded
 * generator. ReferenceFilteredFrame converts one clip frame to host pixels, calls the plug-in's
 * processFrame through zero-initialized host records, and converts the result back. Problems are
 * reported with ADD_FAILURE or EXPECT_TRUE, so the helpers hand back partial results instead of
 * ending the test.
 */
#include "tests/tool/tool_test_support.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "tools/zelvane/pixel_conversion.h"

CommandResult RunShell(const std::string& script, const std::string& directory) {
  const std::string scriptPath = directory + "/command.sh";
  const std::string outPath = directory + "/command.out";
  const std::string errPath = directory + "/command.err";
  // The script first changes into the directory and exits with 99 if it cannot, so relative paths
  // in the script resolve there. The directory is put inside single quotes, so it must not contain
  // one.
  WriteFileBytes(scriptPath, "cd '" + directory + "' || exit 99\n" + script + "\n");
  const std::string command =
      "bash -o pipefail '" + scriptPath + "' < /dev/null > '" + outPath + "' 2> '" + errPath + "'";
  const int status = std::system(command.c_str());
  CommandResult result;
  // A script ended by a signal gives -1 instead of an exit code.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFileBytes(outPath);
  result.err = ReadFileBytes(errPath);
  return result;
}

CommandResult RunShellInTerminal(const std::string& script, const std::string& directory) {
  const std::string scriptPath = directory + "/terminal.sh";
  WriteFileBytes(scriptPath, "cd '" + directory + "' || exit 99\n" + script + "\n");
  CommandResult result;
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) {
    ADD_FAILURE() << "forkpty failed";
    return result;
  }
  if (child == 0) {
    // In the child, the pseudo-terminal is the controlling terminal and all three standard
    // streams. _exit with 127 runs only if bash cannot be executed, and it skips the parent's exit
    // handlers and inherited stdio buffers.
    execlp("bash", "bash", "-o", "pipefail", scriptPath.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Read until the terminal closes: EIO once the child side has no process.
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      result.out.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(terminal);
  int status = 0;
  // The terminal is closed before waiting, and the child is reaped even when the read loop stopped
  // on an error.
  waitpid(child, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The single quotes let the compiled-in path contain spaces when it is pasted into a script.
std::string ToolCommand() { return std::string("'") + ZELVANE_TOOL_PATH + "'"; }

ScratchDirectory::ScratchDirectory() {
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern becomes the new directory's
  // name.
  std::string pattern = testing::TempDir() + "zelvane-tool-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a scratch directory";
  path = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // Errors during removal are ignored, so the destructor never throws.
  std::filesystem::remove_all(path, ignored);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that cannot be opened yields an empty string.
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Y4mClip ParseClip(const std::string& bytes) {
  Y4mClip clip;
  // The stream reads straight from the string's buffer; the const_cast only satisfies fmemopen's
  // signature, since the mode is read-only.
  std::FILE* input = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  std::string error;
  if (input == nullptr || !ReadY4mHeader(input, &clip.header, &error)) {
    ADD_FAILURE() << "not a Y4M stream: " << error;
    if (input != nullptr) std::fclose(input);
    return clip;
  }
  // Frames that were read before an error are kept in the returned clip.
  for (int64_t index = 0;; ++index) {
    Y4mFrame frame;
    const FrameReadResult read = ReadY4mFrame(input, clip.header, index, &frame, &error);
    if (read == FrameReadResult::kEndOfStream) break;
    if (read == FrameReadResult::kError) {
      ADD_FAILURE() << error;
      break;
    }
    clip.frames.push_back(std::move(frame));
  }
  std::fclose(input);
  return clip;
}

std::string SerializeClip(const Y4mClip& clip) {
  // tagText and frame parameters keep their own leading spaces, so the header and FRAME lines are
  // rebuilt exactly as they were parsed.
  std::string bytes = "YUV4MPEG2" + clip.header.tagText + "\n";
  for (const Y4mFrame& frame : clip.frames) {
    bytes += "FRAME" + frame.parameters + "\n";
    bytes.append(frame.data.begin(), frame.data.end());
  }
  return bytes;
}

Y4mClip RandomClip(const std::string& tags, int32_t frames, uint32_t seed) {
  Y4mClip clip;
  std::string error;
  EXPECT_TRUE(ParseY4mTagText(tags, &clip.header, &error)) << error;
  std::mt19937 random(seed);
  std::uniform_int_distribution<int32_t> code(16, 235);
  for (int32_t i = 0; i < frames; ++i) {
    Y4mFrame frame;
    // Only frame 1 gets a parameter, so a one-frame clip has none.
    frame.parameters = i == 1 ? " XFRAMETAG=1" : "";
    frame.data.resize(Y4mFrameBytes(clip.header.format));
    for (uint8_t& sample : frame.data) sample = static_cast<uint8_t>(code(random));
    clip.frames.push_back(std::move(frame));
  }
  return clip;
}

namespace {

// The host service callback always answers yes and uses the calling convention that the host
// interface declares with ZELVANE_CDECL.
int32_t ZELVANE_CDECL AnswerYes(void*) { return 1; }

}  // namespace

std::vector<uint8_t> ReferenceFilteredFrame(const Y4mClip& clip, size_t frame, const PluginSettings& settings,
                                            bool chromaPerField) {
  const Y4mFormat& format = clip.header.format;
  const ConversionPlan plan = MakeConversionPlan(format, chromaPerField);
  const size_t pixels = static_cast<size_t>(format.width) * static_cast<size_t>(format.height);
  std::vector<PixelYC> edit(pixels);
  // temp gets no data before processFrame; both buffers hold width × height pixels.
  std::vector<PixelYC> temp(pixels);
  ConvertY4mToHost(plan, clip.frames[frame].data.data(), edit.data());

  HostServices services{};
  services.IsRangeDisplayAllowed = AnswerYes;
  FilterInstance instance{};
  instance.track = settings.track;
  instance.check = settings.check;
  instance.services = &services;
  FrameInfo info{};
  info.edit = edit.data();
  info.temp = temp.data();
  info.width = format.width;
  info.height = format.height;
  // Stride equal to width means rows are packed without padding, which matches the buffers used by
  // the conversion.
  info.stride = format.width;
  info.frameNumber = static_cast<int32_t>(frame);
  info.editHandle = &info;
  GetFilterTable()->processFrame(&instance, &info);

  std::vector<uint8_t> planes(Y4mFrameBytes(format));
  // The same plan is used on the way back, so chroma is reassembled per field or per frame just as
  // it was split.
  ConvertHostToY4m(plan, edit.data(), planes.data());
  return planes;
}
