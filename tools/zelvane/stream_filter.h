// The filter pipeline: Y4M frames in, through the plug-in, Y4M frames out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/zelvane/tool_options.h"
#include "tools/zelvane/y4m_stream.h"

struct PreviewFile;

struct StreamFilterResult {
  int64_t frames = 0;  // frames written whole
  // The input was cut short by SIGINT or SIGTERM: reading stopped, the frames
  // already read were finished, and a frame arriving only in part was dropped.
  bool interrupted = false;
};

// How one run reads and reports, beyond the filter settings.
struct StreamFilterRun {
  bool showProgress = false;
  // Frames the input holds, when its size tells (0: unknown); the progress
  // line then shows percent and time left.
  int64_t expectedFrames = 0;
  // Nothing reads the output (it is /dev/null): only the --preview frame
  // is processed, and reading stops after it.
  bool previewOnly = false;
  // The claimed preview file for --preview; null to claim it by path.
  PreviewFile* preview = nullptr;
};

// Writes the output header (the input's, verbatim), then reads, filters and
// writes frames in order until the input ends. Each frame is converted to the
// host format, run through the plug-in with the settings of `options`,
// converted back and written with its FRAME parameters. Reading, conversion
// in, the plug-in, conversion out and writing overlap on five threads; the
// plug-in runs on the calling thread only, one frame at a time. On an error
// the frames before it have been written whole and nothing of the failing
// one. `showProgress` keeps one line on stderr up to date.
bool FilterY4mStream(std::FILE* input, const Y4mHeader& header, std::FILE* output, const ToolOptions& options,
                     bool showProgress, StreamFilterResult* result, std::string* error);
bool FilterY4mStream(std::FILE* input, const Y4mHeader& header, std::FILE* output, const ToolOptions& options,
                     const StreamFilterRun& run, StreamFilterResult* result, std::string* error);

// The whole filter command. Before anything is opened for writing it refuses
// (status 2) video output to a terminal, a terminal as the only input, and
// INPUT, OUTPUT and preview naming one file. Then it opens INPUT, reads its
// header, claims the preview file, only then opens OUTPUT, filters, and
// reports warnings, failures and an interruption on stderr. With --preview
// and OUTPUT /dev/null (or no OUTPUT on a terminal) it stops after the
// preview frame. Returns the exit status: 0, 1 for bad input or I/O, 2, or
// 130 / 143 after SIGINT / SIGTERM.
int RunFilterCommand(const ToolOptions& options);
