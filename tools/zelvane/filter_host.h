// The tool's side of the host contract: it owns the settings and the frame
// buffers, fills the host records field by field and calls the plug-in's
// ProcessFrame through the table that GetFilterTable returns, one frame at a
// time, never overlapping.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_interface.h"
#include "plugin/settings.h"

// The values of the eight track bars and four check boxes, in the plug-in's
// index order (plugin/settings.h).
struct FilterSettings {
  int32_t track[kTrackBarCount] = {};
  int32_t check[kCheckBoxCount] = {};
};

// The plug-in's own defaults, as the descriptor table declares them.
FilterSettings PluginDefaultSettings();

// The edit and temp buffers of one frame; stride equals width.
struct HostFrameBuffers {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<PixelYC> edit;
  std::vector<PixelYC> temp;
};

// Sizes both buffers for a frame; the contents of edit are then the caller's
// to fill.
void ResizeHostFrame(HostFrameBuffers* frame, int32_t width, int32_t height);

// Runs the plug-in on the edit buffer in place. `frameNumber` counts from 0 in
// the stream; the flag word stays 0. The range-display service answers yes on
// every frame.
void RunPluginOnFrame(const FilterSettings& settings, HostFrameBuffers* frame, int64_t frameNumber);
