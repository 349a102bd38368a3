// The demo: a synthetic interlaced clip whose bottom field is misaligned by a
// known fractional amount, and its correction through the plug-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zelvane/y4m_stream.h"

struct DemoClipSetup {
  int32_t width = 720;
  int32_t height = 480;
  int32_t frames = 10;
  // How far the bottom field's picture sits from where it belongs: right in
  // 1/8 pixel, down in 1/8 field line (two frame rows).
  int32_t bottomRightEighths = 21;
  int32_t bottomDownEighths = 3;
};

// The header of the demo clip: 8-bit 4:2:0, top field first, NTSC rate.
Y4mHeader DemoClipHeader(const DemoClipSetup& setup);

// Renders frame `index` of the clip analytically: every luma and chroma sample
// is the picture evaluated at that sample's own position, the bottom field's
// positions displaced by the setup's misalignment. Chroma is sited per field.
std::vector<uint8_t> RenderDemoFrame(const DemoClipSetup& setup, int32_t index);
