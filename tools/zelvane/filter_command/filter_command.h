// The filter command: a Y4M stream in, through the plug-in with the settings
// given, out.
#pragma once

#include <string>

#include "tools/zelvane/filter_job.h"
#include "tools/zelvane/frame_source.h"
#include "tools/zelvane/y4m_stream.h"

struct FilterCommandSettings {
  FilterJob job;
  std::string input = "-";
  std::string output = "-";
  bool quiet = false;
  // --settings FILE: the shifts per segment, read when the run starts.
  std::string settingsPath;
};

// A run of the filter command in two halves, so that --auto can choose the
// shifts in between from the opened input.
struct OpenedFilterRun {
  Y4mInput input;
  // Nothing reads the output (it is /dev/null, or a terminal): only the
  // preview frame is made, and reading stops after it.
  bool previewOnly = false;
};

// Refuses (status 2) video output to a terminal, a terminal as the only
// input, and INPUT, OUTPUT and preview naming one file, before anything is
// opened for writing; then opens INPUT and reads its header. Returns 0 to go
// on, else the exit status, the message printed.
int OpenFilterRun(const FilterCommandSettings& settings, OpenedFilterRun* run);

// Warns of settings that cannot act, claims the preview file, only then opens
// OUTPUT, filters what `source` gives (frames of the run's input) with `job`,
// and reports failures and an interruption on stderr. Closes the input.
// Returns the exit status: 0, 1 for bad input or I/O, 2, or 130 / 143 after
// SIGINT / SIGTERM.
int FinishFilterRun(const FilterCommandSettings& settings, OpenedFilterRun* run, FrameSource* source);

// Both halves, with the input read from its start.
int RunFilterCommand(const FilterCommandSettings& settings);

// The message for a stop by SIGINT or SIGTERM after `frames` frames, and its
// exit status.
int ReportInterrupted(int64_t frames);
