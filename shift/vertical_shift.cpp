#include <algorithm>

#include "plugin/kernel_cache.h"
#include "plugin/settings.h"
#include "shift/field_shift.h"
#include "shift/frame_rows.h"
#include "shift/row_kernels.h"

namespace {

// The four tap rows of a fractional shift for source row t (-2 <= t < height):
// rows t - 2, t, t + 2, t + 4, each outside the frame replaced by the nearest
// row of the same field inside it.
void TapRows(int64_t t, int32_t height, int64_t rows[4]) {
  rows[1] = t < 0 ? t + 2 : t;
  rows[0] = t - 2 < 0 ? rows[1] : t - 2;
  rows[2] = t + 2 >= height ? t : t + 2;
  rows[3] = t + 4 >= height ? rows[2] : t + 4;
}

// Columns of a pixel-by-pixel row that lie outside the region keep the
// horizontal pass's result.
void CopyOutsideColumns(PixelYC* dst, const PixelYC* tempRow, const ShiftRegion& region, int32_t width) {
  CopyPixels(dst, tempRow, region.left);
  CopyPixels(dst + region.right, tempRow + region.right, width - region.right);
}

}  // namespace

void ShiftFieldVerticalWithKernel(const FilterInstance& instance, const FrameInfo& frame, int32_t shift,
                                  int32_t field, const ShiftKernel& kernel) {
  const RowKernels& kernels = ActiveRowKernels();
  const int32_t width = frame.width;
  const int32_t height = frame.height;
  const ShiftRegion region = ComputeShiftRegion(instance.track, width, height);
  const ShiftSplit split = SplitShift(shift);
  const bool fill = instance.check[kCheckFillFromOtherField] != 0 && height > 1;
  const bool regionHasColumns = region.left < region.right;
  const int32_t regionWidth = regionHasColumns ? region.right - region.left : 0;
  // A fractional source is inside when either middle tap (t or t + 2) is a region row.
  const int64_t firstSourceRow = int64_t{region.top} - (split.phase != 0 ? 2 : 0);

  for (int64_t b = field; b < height; b += 2) {
    PixelYC* dst = FrameRow(frame.edit, frame, b);
    const PixelYC* tempRow = FrameRow(frame.temp, frame, b);
    const int64_t t = b + 2 * int64_t{split.whole};
    const bool sourceInside = t >= firstSourceRow && t < region.bottom;
    if (!RegionHasRow(region, b) || (!sourceInside && !fill)) {
      CopyPixels(dst, tempRow, frame.stride);
      continue;
    }
    if (!regionHasColumns) {
      CopyPixels(dst, tempRow, width);
      continue;
    }
    CopyOutsideColumns(dst, tempRow, region, width);
    PixelYC* regionDst = dst + region.left;
    if (!sourceInside) {
      const NeighbourRows neighbours = FillNeighbours(b, height);
      kernels.averageRows(FrameRow(frame.edit, frame, neighbours.above) + region.left,
                          FrameRow(frame.edit, frame, neighbours.below) + region.left, regionDst, regionWidth);
    } else if (split.phase == 0) {
      CopyPixels(regionDst, FrameRow(frame.temp, frame, t) + region.left, regionWidth);
    } else {
      int64_t rows[4];
      TapRows(t, height, rows);
      const PixelYC* taps[4];
      for (int i = 0; i < 4; ++i) taps[i] = FrameRow(frame.temp, frame, rows[i]) + region.left;
      kernels.interpolateVertical(taps, regionDst, regionWidth, kernel);
    }
  }
}

int32_t ShiftFieldVertical(const FilterInstance* instance, const FrameInfo* frame, int32_t shift, int32_t field) {
  ShiftFieldVerticalWithKernel(*instance, *frame, shift, field,
                               ModuleKernelCache().kernel[VerticalShiftTrackBar(field)]);
  return 0;
}
