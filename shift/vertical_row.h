// The per-row decisions of the vertical shift, shared by the vertical pass and
// the fused field shift.
#pragma once

#include <cstdint>

#include "shift/field_shift.h"
#include "shift/frame_rows.h"

// What a field's vertical shift fixes once per frame.
struct VerticalPlan {
  ShiftRegion region;
  ShiftSplit split;
  int64_t firstSourceRow;  // lowest source row t that counts as inside
  bool fill;               // out-of-region sources take the other field's mean
};

inline VerticalPlan PlanVerticalShift(const ShiftJob& job, int32_t field) {
  const ShiftSplit split = job.field[field].vertical;
  // A fractional source is inside when either middle tap (t or t + 2) is a region row.
  const int64_t firstSourceRow = int64_t{job.region.top} - (split.phase != 0 ? 2 : 0);
  return VerticalPlan{job.region, split, firstSourceRow, FillsFromOtherField(job)};
}

// The source row t of region row b.
inline int64_t VerticalSourceRow(const VerticalPlan& plan, int64_t b) { return b + 2 * int64_t{plan.split.whole}; }

inline bool VerticalSourceInside(const VerticalPlan& plan, int64_t t) {
  return t >= plan.firstSourceRow && t < plan.region.bottom;
}

// The four tap rows of a fractional shift for source row t (-2 <= t < height):
// rows t - 2, t, t + 2, t + 4, each outside the frame replaced by the nearest
// row of the same field inside it.
inline void VerticalTapRows(int64_t t, int32_t height, int64_t rows[4]) {
  rows[1] = t < 0 ? t + 2 : t;
  rows[0] = t - 2 < 0 ? rows[1] : t - 2;
  rows[2] = t + 2 >= height ? t : t + 2;
  rows[3] = t + 4 >= height ? rows[2] : t + 4;
}

// Writes the region columns of region row b of the edit buffer, whose source
// row t is inside or, outside, takes the fill. rowOf(r) is the horizontal
// result of row r of the field, indexed by frame column. The region must have
// columns.
template <typename RowOf>
inline void ShiftRegionColumnsVertical(const VerticalPlan& plan, const FrameBuffers& frame, int64_t b, int64_t t,
                                       bool inside, const InterpolationWeights& weights, const RowKernels& kernels,
                                       RowOf rowOf) {
  const ShiftRegion& region = plan.region;
  const int32_t regionWidth = region.right - region.left;
  PixelYC* regionDst = FrameRow(frame.edit, frame, b) + region.left;
  if (!inside) {
    const NeighbourRows neighbours = FillNeighbours(b, frame.height);
    kernels.averageRows(FrameRow(frame.edit, frame, neighbours.above) + region.left,
                        FrameRow(frame.edit, frame, neighbours.below) + region.left, regionDst, regionWidth);
  } else if (plan.split.phase == 0) {
    kernels.copyRow(rowOf(t) + region.left, regionDst, regionWidth);
  } else {
    int64_t rows[4];
    VerticalTapRows(t, frame.height, rows);
    const PixelYC* taps[4];
    for (int i = 0; i < 4; ++i) taps[i] = rowOf(rows[i]) + region.left;
    kernels.interpolateVertical(taps, regionDst, regionWidth, weights);
  }
}
