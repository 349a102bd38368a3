#include <algorithm>

#include "plugin/settings.h"
#include "shift/field_shift.h"
#include "shift/frame_rows.h"
#include "shift/row_kernels.h"

int32_t ShowRange(const FilterInstance* instance, const FrameInfo* frame) {
  const int32_t* track = instance->track;
  // The rectangle's far bounds are inclusive: it covers the row below and the
  // column right of the region the passes work in.
  // A negative top or left counts as 0.
  const int64_t top = std::max(track[kTrackRegionTop], 0);
  const int64_t left = std::max(track[kTrackRegionLeft], 0);
  const int64_t lastRow = std::min<int64_t>(top + track[kTrackRegionHeight], int64_t{frame->height} - 1);
  const int64_t lastColumn = std::min<int64_t>(left + track[kTrackRegionWidth], int64_t{frame->width} - 1);
  if (lastColumn < left) return 0;
  const RowKernels& kernels = ActiveRowKernels();
  for (int64_t r = top; r <= lastRow; ++r) {
    kernels.invertRow(FrameRow(frame->edit, *frame, r) + left, static_cast<int32_t>(lastColumn - left + 1));
  }
  return 0;
}
