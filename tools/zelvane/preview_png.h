// Before/after preview of one frame as an RGB PNG, written with libpng.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/host_interface.h"

// A rectangle of a frame in pixels; right and bottom are exclusive.
struct PixelRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Previews larger than this many pixels are refused.
constexpr int64_t kMaxPreviewPixels = int64_t{64} << 20;
// Grey columns between the two panels.
constexpr int32_t kPreviewGap = 8;

// Writes `region` of `before` (left panel) and of `after` (right panel), both
// frames of width × height host pixels with stride width, each pixel enlarged
// to zoom × zoom, separated by a grey gap. Colours use the BT.601 matrix on the
// host scale (luma 0..4096, chroma ±2048). The region must lie inside the frame
// and be non-empty. The PNG goes to `file` from its current position;
// `path` names it in messages.
bool WritePreviewPng(std::FILE* file, const std::string& path, const PixelYC* before, const PixelYC* after,
                     int32_t width, const PixelRect& region, int32_t zoom, std::string* error);

// The same with a strip above the panels that labels them "before" and
// "after", so that a picture passed on keeps saying which side is which.
bool WriteLabelledPreviewPng(std::FILE* file, const std::string& path, const PixelYC* before, const PixelYC* after,
                             int32_t width, const PixelRect& region, int32_t zoom, std::string* error);

// The height of that strip, in image rows.
constexpr int32_t kPreviewLabelHeight = 22;
