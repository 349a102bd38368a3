// `zelvane estimate` and `zelvane --auto`: the settings that line the fields
// up, measured from the clip by the estimator library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zelvane/tool_options.h"

// Sampled frame pairs spread over a clip: at most this many.
constexpr int32_t kEstimatePairs = 12;
// From a pipe, --auto holds at most this many frames (and at most
// kAutoHoldBytes of them) before it decides.
constexpr int32_t kAutoHoldFrames = 60;
constexpr size_t kAutoHoldBytes = size_t{384} << 20;

// Runs `zelvane estimate` with the arguments after the word "estimate".
// Returns the exit status.
int RunEstimateCommand(const std::vector<std::string>& arguments);

// --auto's exit status when the estimate's confidence is below
// --min-confidence: nothing was filtered and no output opened.
constexpr int kAutoNotConfidentStatus = 3;

// The filter command with the four shifts estimated from the input first.
// Below options.minConfidence it writes nothing and returns
// kAutoNotConfidentStatus after printing the best guess and the command that
// applies it.
int RunAutoFilterCommand(const ToolOptions& options);

// Mean |row − mean of the rows above and below| over the inner part of a
// luma plane of host values (black 0, white 4096), in 8-bit codes; columns
// and rows within `margin` of an edge are left out.
double HostCombing(const int16_t* luma, ptrdiff_t pixelStride, int32_t width, int32_t height, int32_t margin);
