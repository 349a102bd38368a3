/*
 * Shifts one field vertically, reading the horizontal pass's rows from the temp buffer and writing
 * the edit buffer. Rows outside the region, or whose source lies outside with no fill, are copied
 * whole; region rows get their region columns shifted, filled or copied.
 */
#include "shift/field_shift.h"
#include "shift/frame_rows.h"
#include "shift/vertical_row.h"

void ShiftFieldVerticalPass(const ShiftJob& job, int32_t field) {
  const FrameBuffers& frame = job.frame;
  const RowKernels& kernels = *job.kernels;
  const VerticalPlan plan = PlanVerticalShift(job, field);
  const ShiftRegion& region = plan.region;
  const int32_t regionWidth = RegionHasColumns(region) ? region.right - region.left : 0;

  // Stepping by 2 visits only this field's rows.
  for (int64_t b = field; b < frame.height; b += 2) {
    PixelYC* dst = FrameRow(frame.edit, frame, b);
    const PixelYC* tempRow = FrameRow(frame.temp, frame, b);
    const int64_t t = VerticalSourceRow(plan, b);
    const bool sourceInside = VerticalSourceInside(plan, t);
    if (!RegionHasRow(region, b) || (!sourceInside && !plan.fill)) {
      CopyPixels(dst, tempRow, frame.stride);
      continue;
    }
    // ShiftRegionColumnsVertical requires columns, so an empty region copies the row instead.
    if (regionWidth == 0) {
      CopyPixels(dst, tempRow, frame.width);
      continue;
    }
    // Columns outside the region keep the horizontal pass's result.
    CopyPixels(dst, tempRow, region.left);
    CopyPixels(dst + region.right, tempRow + region.right, frame.width - region.right);
    ShiftRegionColumnsVertical(plan, frame, b, t, sourceInside, job.field[field].verticalWeights, kernels,
                               [&](int64_t r) -> const PixelYC* { return FrameRow(frame.temp, frame, r); });
  }
}
