// Row addressing and fill rules shared by the passes. Offsets are computed in
// ptrdiff_t so that row * stride cannot overflow 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/host_interface.h"
#include "shift/field_shift.h"

inline PixelYC* FrameRow(PixelYC* buffer, const FrameBuffers& frame, int64_t row) {
  return buffer + static_cast<ptrdiff_t>(row) * frame.stride;
}

inline void CopyPixels(PixelYC* dst, const PixelYC* src, int64_t count) {
  if (count > 0) std::memcpy(dst, src, static_cast<size_t>(count) * sizeof(PixelYC));
}

// Whether out-of-region sources take the other field's mean: asked for, and
// the frame has another field to take it from.
inline bool FillsFromOtherField(const ShiftJob& job) { return job.fillFromOtherField && job.frame.height > 1; }

// The fill's neighbour rows of row r: the rows above and below, with row 1
// standing for both at the top and the row above for both at the bottom.
// Only meaningful when the frame has at least two rows.
struct NeighbourRows {
  int64_t above;
  int64_t below;
};

inline NeighbourRows FillNeighbours(int64_t row, int32_t height) {
  const int64_t above = row == 0 ? 1 : row - 1;
  const int64_t below = row + 1 == height ? above : row + 1;
  return NeighbourRows{above, below};
}
