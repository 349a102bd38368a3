// A plain per-pixel model of the whole filter, written from its rules and
// sharing no code with the engine or the plug-in beyond the kernel builder:
// its own region clipping, source tests, tap rows and columns, fill rows, field
// choice and display. Slow and obvious on purpose; the engine at every
// instruction-set level is checked against it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_interface.h"

// Everything the host hands over for one frame, as plain values.
struct ReferenceFrameSettings {
  int32_t track[8];  // shifts 0..3 (top v, top h, bottom v, bottom h); region top, left, height, width
  int32_t check[4];  // fill, one field per frame, invert parity, show region
  int32_t frameNumber;
  bool hostInvertsParity;    // the frame's flag bit 0x00010000
  bool hostAllowsDisplay;    // what the host's display service answers
};

// The filter applied to one frame: edit and temp hold height rows of stride
// pixels each and are changed as the filter changes them.
void ReferenceFilterFrame(const ReferenceFrameSettings& settings, int32_t width, int32_t height, int32_t stride,
                          std::vector<PixelYC>& edit, std::vector<PixelYC>& temp);

// One field's horizontal pass (edit -> temp) and vertical pass (temp -> edit)
// with the region of settings 4..7 and the fill of check box 0.
void ReferenceHorizontalPass(const ReferenceFrameSettings& settings, int32_t width, int32_t height, int32_t stride,
                             int32_t shift, int32_t field, const std::vector<PixelYC>& edit,
                             std::vector<PixelYC>& temp);
void ReferenceVerticalPass(const ReferenceFrameSettings& settings, int32_t width, int32_t height, int32_t stride,
                           int32_t shift, int32_t field, std::vector<PixelYC>& edit, const std::vector<PixelYC>& temp);
