#include <algorithm>

#include "plugin/kernel_cache.h"
#include "plugin/settings.h"
#include "shift/field_shift.h"
#include "shift/frame_rows.h"
#include "shift/row_kernels.h"
#include "shift/vertical_row.h"

namespace {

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
  const VerticalPlan plan = PlanVerticalShift(instance, frame, shift);
  const ShiftRegion& region = plan.region;
  const bool regionHasColumns = region.left < region.right;
  const int32_t regionWidth = regionHasColumns ? region.right - region.left : 0;

  for (int64_t b = field; b < height; b += 2) {
    PixelYC* dst = FrameRow(frame.edit, frame, b);
    const PixelYC* tempRow = FrameRow(frame.temp, frame, b);
    const int64_t t = VerticalSourceRow(plan, b);
    const bool sourceInside = VerticalSourceInside(plan, t);
    if (!RegionHasRow(region, b) || (!sourceInside && !plan.fill)) {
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
    } else if (plan.split.phase == 0) {
      kernels.copyRow(FrameRow(frame.temp, frame, t) + region.left, regionDst, regionWidth);
    } else {
      int64_t rows[4];
      VerticalTapRows(t, height, rows);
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
