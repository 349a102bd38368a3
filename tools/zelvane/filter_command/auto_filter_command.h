// `zelvane --auto`: the filter command with the four shifts estimated from
// its own input first. From a file the estimate samples the whole clip, then
// the filter reads it from the start; from a pipe it decides on the first
// frames, held in memory, and the filter takes those and then the rest.
#pragma once

#include "tools/zelvane/estimate_command/clip_estimate.h"
#include "tools/zelvane/filter_command/filter_command.h"

struct AutoFilterSettings {
  // The filter's settings but for the shifts, which the estimate chooses.
  FilterCommandSettings filter;
  EstimateChoice choice;
  // Below this confidence (0..1) nothing is filtered or written.
  double minConfidence = 0.5;
  // --scenes: each segment between changes of the misalignment gets its own
  // shifts.
  bool scenes = false;
};

// The exit status when the estimate's confidence is below minConfidence:
// nothing was filtered and no output opened.
constexpr int kAutoNotConfidentStatus = 3;

// Below settings.minConfidence it writes nothing and returns
// kAutoNotConfidentStatus after printing the best guess and the command that
// applies it. Otherwise returns the filter command's status.
int RunAutoFilterCommand(const AutoFilterSettings& settings);

// The filter command line that does what `settings` ask, spelled as a user
// would type it: shifts, the other filter options, then INPUT and OUTPUT as
// far as they are not standard input and output.
std::string FilterCommandLine(const FilterCommandSettings& settings);
