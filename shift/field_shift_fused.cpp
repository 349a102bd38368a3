// Both passes of one field, row by row. The horizontal results that the
// vertical pass needs live in a ring of a few rows while they are hot in the
// cache, so each row of the field is read and written once, and the edit
// buffer comes out as the two passes leave it.
//
// Why this is equivalent to the two passes:
// - Rows of the field outside the region's rows: the horizontal pass copies
//   them whole into the temp buffer and the vertical pass copies them back, so
//   they do not change. They are skipped, and as taps they are read from the
//   edit buffer, which then holds the same pixels.
// - Columns of region rows outside the region's columns come out as the edit
//   buffer holds them, by the same two copies; only the region's columns and,
//   for rows copied whole from the temp buffer, the columns beyond width change.
// - The vertical result of row b reads horizontal results of other rows of
//   the field, and the horizontal result of row r reads edit row r (and rows of
//   the other field, which neither pass writes here). So the horizontal result
//   of a row must be taken before the vertical result overwrites that row, if
//   a later row still needs it. Rows are visited top-down when the source lies
//   at most two field lines above (the window of taps then contains b whenever
//   b is needed later) and bottom-up otherwise (later rows never need b).
// - The temp buffer's columns 0 .. width - 1 are scratch: the vertical pass
//   reads them only where the horizontal pass has written them, and those
//   pixels come from the ring. Its columns beyond width are never written, so
//   rows that the vertical pass copies whole still receive them as they were.
#include <algorithm>

#include "shift/field_shift.h"
#include "shift/frame_rows.h"
#include "shift/horizontal_row.h"
#include "shift/row_kernels.h"
#include "shift/vertical_row.h"

namespace {

// Ring slots k = 0..3 hold the horizontal results of region rows r with
// (r / 2) mod 4 = k, so any four consecutive rows of a field fit; slot 4 takes
// a row that is needed once. Slot k is columns 0 .. width - 1 of temp row k.
// Temp row 5 stages the edit row that a fractional shift interpolates: the
// interpolator reads each pixel through several overlapping unaligned loads,
// which run markedly slower on rows that are not yet in the core's cache than
// one plain copy followed by the interpolation from the copy.
constexpr int32_t kRingSlots = 4;
constexpr int32_t kSpareSlot = 4;
constexpr int32_t kStagingRow = 5;
constexpr int32_t kScratchRows = 6;

struct FusedField {
  const FrameInfo& frame;
  const HorizontalPlan& horizontal;
  const RowKernels& kernels;
  int64_t slotRow[kRingSlots];  // the row each ring slot holds, -1 for none

  PixelYC* Slot(int32_t k) const { return FrameRow(frame.temp, frame, k); }

  void Shift(int64_t r, PixelYC* dst) const {
    if (horizontal.split.phase == 0) {
      ShiftRegionColumnsHorizontal(horizontal, frame, r, dst, kernels);
      return;
    }
    PixelYC* staged = FrameRow(frame.temp, frame, kStagingRow);
    CopyPixels(staged, FrameRow(frame.edit, frame, r), frame.width);
    ShiftRegionColumnsHorizontalFrom(horizontal, frame, r, staged, dst, kernels);
  }

  // The horizontal result of row r, indexed by frame column; valid in the
  // region's columns. Computes it into the ring when it is not there.
  const PixelYC* Row(int64_t r) {
    if (!RegionHasRow(horizontal.region, r)) return FrameRow(frame.edit, frame, r);
    const int32_t k = static_cast<int32_t>((r >> 1) & (kRingSlots - 1));
    if (slotRow[k] != r) {
      Shift(r, Slot(k));
      slotRow[k] = r;
    }
    return Slot(k);
  }

  // The horizontal result of region row r without disturbing the ring.
  const PixelYC* RowOnce(int64_t r) {
    const int32_t k = static_cast<int32_t>((r >> 1) & (kRingSlots - 1));
    if (slotRow[k] == r) return Slot(k);
    Shift(r, Slot(kSpareSlot));
    return Slot(kSpareSlot);
  }
};

}  // namespace

void ShiftFieldWithKernels(const FilterInstance& instance, const FrameInfo& frame, int32_t horizontalShift,
                           int32_t verticalShift, int32_t field, const ShiftKernel& horizontalKernel,
                           const ShiftKernel& verticalKernel) {
  if (frame.height < kScratchRows) {
    ShiftFieldHorizontalWithKernel(instance, frame, horizontalShift, field, horizontalKernel);
    ShiftFieldVerticalWithKernel(instance, frame, verticalShift, field, verticalKernel);
    return;
  }
  const RowKernels& kernels = ActiveRowKernels();
  const HorizontalPlan horizontal = PlanHorizontalShift(instance, frame, horizontalShift, horizontalKernel);
  const VerticalPlan vertical = PlanVerticalShift(instance, frame, verticalShift);
  const ShiftRegion& region = horizontal.region;
  const int32_t width = frame.width;
  const int32_t height = frame.height;

  // The field's region rows, first to last.
  const int64_t top = std::max<int64_t>(region.top, 0);
  const int64_t first = top + ((top - field) & 1);
  const int64_t last = int64_t{region.bottom} - 1 - ((int64_t{region.bottom} - 1 - field) & 1);
  if (first > last) return;

  const bool hasColumns = region.left < region.right;
  const int32_t regionWidth = hasColumns ? region.right - region.left : 0;
  const int32_t whole = vertical.split.whole;
  const bool topDown = whole >= -2;
  // Top-down with the source at most as low as the row itself, a later row's
  // taps reach back to this row: take its horizontal result first.
  const bool keepOwnRow = topDown && whole <= 0;
  FusedField fused{frame, horizontal, kernels, {-1, -1, -1, -1}};

  const int64_t step = topDown ? 2 : -2;
  const int64_t end = topDown ? last + 2 : first - 2;
  for (int64_t b = topDown ? first : last; b != end; b += step) {
    PixelYC* dst = FrameRow(frame.edit, frame, b);
    const int64_t t = VerticalSourceRow(vertical, b);
    const bool inside = VerticalSourceInside(vertical, t);
    if (!inside && !vertical.fill) {
      // The vertical pass copies the whole temp row: the horizontal result in
      // columns 0 .. width - 1, the temp buffer's own pixels beyond.
      if (hasColumns) {
        const PixelYC* shifted = keepOwnRow ? fused.Row(b) : fused.RowOnce(b);
        kernels.copyRow(shifted + region.left, dst + region.left, regionWidth);
      }
      CopyPixels(dst + width, FrameRow(frame.temp, frame, b) + width, int64_t{frame.stride} - width);
      continue;
    }
    if (!hasColumns) continue;
    if (keepOwnRow) fused.Row(b);
    PixelYC* regionDst = dst + region.left;
    if (!inside) {
      const NeighbourRows neighbours = FillNeighbours(b, height);
      kernels.averageRows(FrameRow(frame.edit, frame, neighbours.above) + region.left,
                          FrameRow(frame.edit, frame, neighbours.below) + region.left, regionDst, regionWidth);
    } else if (vertical.split.phase == 0) {
      kernels.copyRow(fused.Row(t) + region.left, regionDst, regionWidth);
    } else {
      int64_t rows[4];
      VerticalTapRows(t, height, rows);
      const PixelYC* taps[4];
      for (int i = 0; i < 4; ++i) taps[i] = fused.Row(rows[i]) + region.left;
      kernels.interpolateVertical(taps, regionDst, regionWidth, verticalKernel);
    }
  }
}
