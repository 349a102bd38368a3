// The rectangle the field passes work in: a corner and a size, clipped to the
// frame. Bottom and right are exclusive; an empty region is allowed and makes
// every row pass through unchanged.
#pragma once

#include <algorithm>
#include <cstdint>

struct ShiftRegion {
  int32_t top;
  int32_t bottom;
  int32_t left;
  int32_t right;
};

// A negative top or left counts as 0; the far bounds stop at the frame's
// height and width. Sums are taken in 64 bits, so any values are safe.
inline ShiftRegion ClipShiftRegion(int32_t top, int32_t left, int32_t height, int32_t width, int32_t frameWidth,
                                   int32_t frameHeight) {
  const int32_t clippedTop = std::max(top, 0);
  const int32_t clippedLeft = std::max(left, 0);
  const int64_t bottom = std::min<int64_t>(int64_t{clippedTop} + height, frameHeight);
  const int64_t right = std::min<int64_t>(int64_t{clippedLeft} + width, frameWidth);
  return ShiftRegion{clippedTop, static_cast<int32_t>(bottom), clippedLeft, static_cast<int32_t>(right)};
}

inline bool RegionHasRow(const ShiftRegion& region, int64_t row) { return row >= region.top && row < region.bottom; }
inline bool RegionHasColumns(const ShiftRegion& region) { return region.left < region.right; }
