// The command-line record and the filter pipeline as the tool pipeline
// benchmark (bench/tool_pipeline_bench.cpp) drives them: a record with the
// shifts set, its plug-in settings, and a stream filtered with it. The tool
// itself fills a FilterJob from the record (cli/tool_options.h) and never
// hands the record on; this header goes once the benchmark builds a FilterJob.
#pragma once

#include <cstdio>
#include <string>

#include "tools/zelvane/cli/tool_options.h"
#include "tools/zelvane/frame_source.h"
#include "tools/zelvane/stream_filter.h"

inline FilterSettings SettingsForFrame(const ToolOptions& options, int32_t width, int32_t height) {
  return PluginSettingsForFrame(FilterCommandSettingsFrom(options).job, width, height);
}

// Filters the frames after a header already read from `input`.
inline bool FilterY4mStream(std::FILE* input, const Y4mHeader& header, std::FILE* output, const ToolOptions& options,
                            bool showProgress, StreamFilterResult* result, std::string* error) {
  Y4mInput stream;
  stream.file = input;
  stream.header = header;
  FrameSource source = InputFrameSource(&stream);
  StreamFilterRun run;
  run.showProgress = showProgress;
  return FilterY4mStream(&source, output, FilterCommandSettingsFrom(options).job, run, result, error);
}
