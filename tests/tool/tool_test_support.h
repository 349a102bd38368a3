// Helpers shared by the zelvane tool tests: running shell commands, scratch
// directories, Y4M bytes, and the plug-in driven through hand-built host
// records as the reference for what the tool must produce.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_interface.h"
#include "tools/zelvane/y4m_stream.h"

struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `script` with bash -o pipefail in `directory`, stdin from /dev/null
// unless the script redirects it.
CommandResult RunShell(const std::string& script, const std::string& directory);

// Runs `script` with bash -o pipefail in `directory` on a new pseudo-terminal:
// stdin, stdout and stderr are the terminal unless the script redirects
// them. `out` holds everything the terminal showed (newlines as CR LF).
CommandResult RunShellInTerminal(const std::string& script, const std::string& directory);

// The path of the zelvane binary under test, quoted for the shell.
std::string ToolCommand();

// A fresh directory under the test temp directory, removed by the caller's
// ScratchDirectory.
struct ScratchDirectory {
  std::string path;
  ScratchDirectory();
  ~ScratchDirectory();
  std::string File(const std::string& name) const { return path + "/" + name; }
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// A parsed stream held in memory.
struct Y4mClip {
  Y4mHeader header;
  std::vector<Y4mFrame> frames;
};

// Parses a whole stream; fails the calling test on malformed input.
Y4mClip ParseClip(const std::string& bytes);
std::string SerializeClip(const Y4mClip& clip);

// A clip of `frames` frames with the header `tags` (the text after
// "YUV4MPEG2") and random sample bytes from 16 to 235; frame 1 carries a FRAME
// parameter. At 8-bit 4:4:4 conversion is exact, so every output byte is the
// plug-in's work.
Y4mClip RandomClip(const std::string& tags, int32_t frames, uint32_t seed);

// Track-bar and check-box values in the plug-in's index order.
struct PluginSettings {
  int32_t track[8];
  int32_t check[4];
};

// What a host gets for `frame` of `clip` from the plug-in: the frame
// converted to host pixels (chroma per field or per frame), run through
// GetFilterTable()->processFrame with hand-filled FilterInstance, FrameInfo
// and HostServices records (the service answers yes), and converted back.
std::vector<uint8_t> ReferenceFilteredFrame(const Y4mClip& clip, size_t frame, const PluginSettings& settings,
                                            bool chromaPerField);
