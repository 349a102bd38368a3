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
#include "shift/vertical_row.h"

namespace {

// Each field in progress has kScratchRows temp rows from its scratch base.
// Ring slots k = 0..7 hold the horizontal results of region rows r with
// (r / 2) mod 8 = k, so any eight consecutive rows of a field fit (two rows
// shifted together read five); slot 8 takes a row that is needed once. Only
// columns 0 .. width - 1 of these rows are used.
constexpr int32_t kRingSlots = 8;
constexpr int32_t kSpareSlot = 8;
constexpr int32_t kScratchRows = 9;
// How far ahead, in frame rows, the horizontal shift of a row fetches.
constexpr int64_t kPrefetchRows = 8;

// One field's fused shift, advanced a row at a time.
struct FusedField {
  const FrameBuffers& frame;
  const RowKernels& kernels;
  HorizontalPlan horizontal;
  VerticalPlan vertical;
  const InterpolationWeights& verticalWeights;
  int32_t scratch;      // the first temp row this field uses
  bool hasColumns;      // the region has columns
  int32_t regionWidth;  // 0 without columns
  bool topDown;
  bool keepOwnRow;  // a later row's taps reach back to this row: take its horizontal result first
  int64_t next;     // the row ShiftNextRows shifts first; equal to end when the field is done
  int64_t end;
  int64_t step;
  int64_t slotRow[kRingSlots];  // the row each ring slot holds, -1 for none

  bool Done() const { return next == end; }

  PixelYC* Scratch(int32_t k) const { return FrameRow(frame.temp, frame, int64_t{scratch} + k); }

  // The horizontal result of row r into dst, fetching meanwhile the edit row
  // that a later call needs: rows are asked for in address order, both fields
  // at once, so the row kPrefetchRows further on is needed a few rows from now.
  void Shift(int64_t r, PixelYC* dst) const {
    const int64_t ahead = r + kPrefetchRows;
    const PixelYC* prefetch = ahead < frame.height ? FrameRow(frame.edit, frame, ahead) : nullptr;
    ShiftRegionColumnsHorizontal(horizontal, frame, r, dst, kernels, prefetch);
  }

  // The horizontal result of row r, indexed by frame column; valid in the
  // region's columns. Computes it into the ring when it is not there.
  const PixelYC* Row(int64_t r) {
    if (!RegionHasRow(horizontal.region, r)) return FrameRow(frame.edit, frame, r);
    const int32_t k = static_cast<int32_t>((r >> 1) & (kRingSlots - 1));
    if (slotRow[k] != r) {
      Shift(r, Scratch(k));
      slotRow[k] = r;
    }
    return Scratch(k);
  }

  // The horizontal result of region row r without disturbing the ring.
  const PixelYC* RowOnce(int64_t r) {
    const int32_t k = static_cast<int32_t>((r >> 1) & (kRingSlots - 1));
    if (slotRow[k] == r) return Scratch(k);
    Shift(r, Scratch(kSpareSlot));
    return Scratch(kSpareSlot);
  }

  // With the fill on, the next step reads rows of the other field up to this
  // one: the fill's neighbours of its own rows (the next one and, in a step of
  // two rows, the one after) and of the rows whose horizontal results it
  // computes, which lie at most 4 rows below the source of the last of them.
  int64_t LastOtherFieldRowRead() const {
    return next + 2 + std::max<int64_t>(2 * int64_t{vertical.split.whole} + 4, 0) + 1;
  }

  int64_t NextSourceRow() const { return VerticalSourceRow(vertical, next); }

  // Shifts the next row, or the next two where they can share their taps.
  void ShiftNextRows();
  bool ShiftNextTwoRows();
  void ShiftNextRow();
};

FusedField StartFusedField(const ShiftJob& job, int32_t field, int32_t scratch) {
  const HorizontalPlan horizontal = PlanHorizontalShift(job, field);
  const VerticalPlan vertical = PlanVerticalShift(job, field);
  const ShiftRegion& region = job.region;
  const bool hasColumns = RegionHasColumns(region);
  const int32_t whole = vertical.split.whole;
  const bool topDown = whole >= -2;
  // The field's region rows, first to last.
  const int64_t top = std::max<int64_t>(region.top, 0);
  const int64_t first = top + ((top - field) & 1);
  const int64_t last = int64_t{region.bottom} - 1 - ((int64_t{region.bottom} - 1 - field) & 1);
  FusedField fused{job.frame,
                   *job.kernels,
                   horizontal,
                   vertical,
                   job.field[field].verticalWeights,
                   scratch,
                   hasColumns,
                   hasColumns ? region.right - region.left : 0,
                   topDown,
                   topDown && whole <= 0,
                   topDown ? first : last,
                   topDown ? last + 2 : first - 2,
                   topDown ? 2 : -2,
                   {-1, -1, -1, -1}};
  if (first > last) fused.next = fused.end;
  return fused;
}

void FusedField::ShiftNextRows() {
  if (!ShiftNextTwoRows()) ShiftNextRow();
}

// Region rows b and b + 2 at once, with one call of the two-row interpolator,
// where both sources are inside, the shift is fractional and the taps of row
// b + 2 are those of row b moved down one field line (they are, except where
// the frame's edges clamp them). Only top-down: there the five tap rows t - 2
// .. t + 6 span five rows of the field, so their horizontal results all sit in
// the ring before either row is written, and where a later row needs the
// horizontal results of b and b + 2 (keepOwnRow: the source is at most two
// field lines above) those two are among the taps.
bool FusedField::ShiftNextTwoRows() {
  const int64_t b = next;
  if (!topDown || !hasColumns || vertical.split.phase == 0 || b + step == end) return false;
  const int64_t t = VerticalSourceRow(vertical, b);
  if (!VerticalSourceInside(vertical, t) || !VerticalSourceInside(vertical, t + 2)) return false;
  int64_t first[4];
  int64_t second[4];
  VerticalTapRows(t, frame.height, first);
  VerticalTapRows(t + 2, frame.height, second);
  if (first[1] != second[0] || first[2] != second[1] || first[3] != second[2]) return false;
  next += 2 * step;
  const ShiftRegion& region = vertical.region;
  const PixelYC* taps[5];
  for (int i = 0; i < 4; ++i) taps[i] = Row(first[i]) + region.left;
  taps[4] = Row(second[3]) + region.left;
  PixelYC* const dst[2] = {FrameRow(frame.edit, frame, b) + region.left,
                           FrameRow(frame.edit, frame, b + 2) + region.left};
  kernels.interpolateTwoRowsVertical(taps, dst, regionWidth, verticalWeights);
  return true;
}

void FusedField::ShiftNextRow() {
  const int64_t b = next;
  next += step;
  const ShiftRegion& region = horizontal.region;
  PixelYC* dst = FrameRow(frame.edit, frame, b);
  const int64_t t = VerticalSourceRow(vertical, b);
  const bool inside = VerticalSourceInside(vertical, t);
  if (!inside && !vertical.fill) {
    // The vertical pass copies the whole temp row: the horizontal result in
    // columns 0 .. width - 1, the temp buffer's own pixels beyond.
    if (hasColumns) {
      const PixelYC* shifted = keepOwnRow ? Row(b) : RowOnce(b);
      kernels.copyRow(shifted + region.left, dst + region.left, regionWidth);
    }
    CopyPixels(dst + frame.width, FrameRow(frame.temp, frame, b) + frame.width, int64_t{frame.stride} - frame.width);
    return;
  }
  if (!hasColumns) return;
  if (keepOwnRow) Row(b);
  ShiftRegionColumnsVertical(vertical, frame, b, t, inside, verticalWeights, kernels,
                             [this](int64_t r) { return Row(r); });
}

// Both passes of one field, fused where the frame has the rows for the
// scratch ring, as the two passes otherwise.
void ShiftField(const ShiftJob& job, int32_t field) {
  if (job.frame.height < kScratchRows) {
    ShiftFieldHorizontalPass(job, field);
    ShiftFieldVerticalPass(job, field);
    return;
  }
  FusedField fused = StartFusedField(job, field, 0);
  while (!fused.Done()) fused.ShiftNextRows();
}

}  // namespace

// Why the fields may advance together: without the fill, neither field reads
// the other's rows. With it, field 0 must read field 1's rows as they were and
// field 1 must read field 0's rows as shifted. Visited top-down, field 0 at row
// b has written its rows above b and reads rows of field 1 from b - 1 down (its
// new horizontal results lie at or below b when the source is at most two
// field lines above, whether it shifts b alone or b and b + 2); field 1 shifts
// its next row or two only once every row of field 0 that they read lies above
// field 0's next row, which also keeps field 1's written rows above b - 1.
void ShiftFields(const ShiftJob& job) {
  if (!job.field[0].due || !job.field[1].due || job.frame.height < 2 * kScratchRows) {
    for (int32_t field = 0; field < 2; ++field) {
      if (job.field[field].due) ShiftField(job, field);
    }
    return;
  }
  FusedField top = StartFusedField(job, 0, 0);
  FusedField bottom = StartFusedField(job, 1, kScratchRows);
  if (top.topDown && bottom.topDown) {
    // Of the fields free to go, the one whose next source row is higher up.
    const bool fill = top.horizontal.fill;
    while (!top.Done()) {
      const bool bottomMay = !bottom.Done() && (!fill || bottom.LastOtherFieldRowRead() < top.next);
      if (bottomMay && bottom.NextSourceRow() < top.NextSourceRow()) {
        bottom.ShiftNextRows();
      } else {
        top.ShiftNextRows();
      }
    }
  }
  while (!top.Done()) top.ShiftNextRows();
  while (!bottom.Done()) bottom.ShiftNextRows();
}
