// The filter pipeline: Y4M frames in, through the plug-in, Y4M frames out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/zelvane/filter_job.h"
#include "tools/zelvane/frame_source.h"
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
// writes frames in order until the source ends. Each frame is converted to the
// host format, run through the plug-in with the job's settings, converted
// back and written with its FRAME parameters. Reading, conversion in, the
// plug-in, conversion out and writing overlap on five threads; the plug-in
// runs on the calling thread only, one frame at a time. On an error the
// frames before it have been written whole and nothing of the failing one.
bool FilterY4mStream(FrameSource* source, std::FILE* output, const FilterJob& job, const StreamFilterRun& run,
                     StreamFilterResult* result, std::string* error);
