// `zelvane estimate`: the settings that line the fields up, measured from the
// clip. Wiring only: sample (clip_sampler), estimate and map to shifts
// (clip_estimate), report (estimate_report), preview (estimate_preview).
#pragma once

#include <cstdint>
#include <string>

#include "tools/zelvane/estimate_command/clip_estimate.h"
#include "tools/zelvane/estimate_command/estimate_preview.h"
#include "tools/zelvane/filter_job.h"

struct EstimateCommandSettings {
  std::string input = "-";
  EstimateChoice choice;
  // The stretch measured; the whole clip by default.
  FrameRange frames;
  bool json = false;
  // Segments between changes of the misalignment, each with its own answer.
  bool scenes = false;
  // No warnings on stderr (the report is unchanged).
  bool quiet = false;
  std::string previewPath;  // empty: no preview
  int32_t previewZoom = kEstimatePreviewDefaultZoom;
};

// Returns the exit status.
int RunEstimateCommand(const EstimateCommandSettings& settings);

// The warning for an input that ends inside its last frame, without the
// program name: which frame, the bytes missing, and that `decided` ("estimated",
// "decided") comes from the whole frames before it.
std::string CutLastFrameWarning(const Y4mCutFrame& cut, const char* decided);
