// The filter pipeline: Y4M frames in, through the plug-in, Y4M frames out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/zelvane/tool_options.h"
#include "tools/zelvane/y4m_stream.h"

struct StreamFilterResult {
  int64_t frames = 0;  // frames written whole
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

// The whole filter command: opens INPUT, reads its header, only then opens
// OUTPUT, filters, and reports any failure on stderr. Returns the exit status.
int RunFilterCommand(const ToolOptions& options);
