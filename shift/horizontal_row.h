// The horizontal shift of one region row, shared by the horizontal pass and
// the fused field shift.
#pragma once

#include <cstdint>

#include "host/host_interface.h"
#include "shift/column_span.h"
#include "shift/field_shift.h"

// What a field's horizontal shift fixes once per frame.
struct HorizontalPlan {
  ShiftRegion region;
  ShiftSplit split;
  ColumnSpan sourced;  // region columns whose source passes the region test
  bool fill;           // out-of-region sources take the other field's mean
  const InterpolationWeights* weights;
};

HorizontalPlan PlanHorizontalShift(const ShiftJob& job, int32_t field);

// Writes the region columns [left, right) of region row r, shifted, into
// dst[left .. right - 1]; dst is indexed by frame column and must not be a row
// of the edit buffer. Reads only the edit buffer. The region must have columns.
// Meanwhile the same columns of `prefetch`, a row the caller needs soon, are
// fetched into the cache (null: none).
void ShiftRegionColumnsHorizontal(const HorizontalPlan& plan, const FrameBuffers& frame, int64_t r, PixelYC* dst,
                                  const RowKernels& kernels, const PixelYC* prefetch);
