/*
 * Inverts the pixels of a rectangle of the edit buffer, clipped to the picture, so that it shows
 * on the frame.
 */
#include <algorithm>

#include "shift/field_shift.h"
#include "shift/frame_rows.h"

void ShowRegion(const FrameBuffers& frame, int32_t top, int32_t left, int32_t height, int32_t width,
                const RowKernels& kernels) {
  const int64_t firstRow = std::max(top, 0);
  const int64_t firstColumn = std::max(left, 0);
  // For example, top 10 and height 4 on a 100-row frame cover rows 10 .. 14, and a width of 0
  // still inverts one column.
  const int64_t lastRow = std::min<int64_t>(firstRow + height, int64_t{frame.height} - 1);
  const int64_t lastColumn = std::min<int64_t>(firstColumn + width, int64_t{frame.width} - 1);
  if (lastColumn < firstColumn) return;
  for (int64_t r = firstRow; r <= lastRow; ++r) {
    kernels.invertRow(FrameRow(frame.edit, frame, r) + firstColumn, static_cast<int32_t>(lastColumn - firstColumn + 1));
  }
}
