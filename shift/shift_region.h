// The rectangle the field passes work in, from track bars 4 to 7, clipped to
// the frame. Bottom and right are exclusive; an empty region is allowed.
#pragma once

#include <algorithm>
#include <cstdint>

#include "plugin/settings.h"

struct ShiftRegion {
  int32_t top;
  int32_t bottom;
  int32_t left;
  int32_t right;
};

// Sums are taken in 64 bits, so any setting values are safe.
inline ShiftRegion ComputeShiftRegion(const int32_t* track, int32_t width, int32_t height) {
  const int32_t top = std::max(track[kTrackRegionTop], 0);
  const int32_t left = std::max(track[kTrackRegionLeft], 0);
  const int64_t bottom = std::min<int64_t>(int64_t{top} + track[kTrackRegionHeight], height);
  const int64_t right = std::min<int64_t>(int64_t{left} + track[kTrackRegionWidth], width);
  return ShiftRegion{top, static_cast<int32_t>(bottom), left, static_cast<int32_t>(right)};
}

inline bool RegionHasRow(const ShiftRegion& region, int64_t row) {
  return row >= region.top && row < region.bottom;
}
