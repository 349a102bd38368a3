// The horizontal shift of one region row, shared by the horizontal pass and
// the fused field shift.
#pragma once

#include <cstdint>

#include "host/host_interface.h"
#include "shift/column_span.h"
#include "shift/row_kernels.h"
#include "shift/shift_kernel.h"
#include "shift/shift_region.h"

// What a horizontal shift fixes once per call.
struct HorizontalPlan {
  ShiftRegion region;
  ShiftSplit split;
  ColumnSpan sourced;  // region columns whose source passes the region test
  bool fill;           // out-of-region sources take the other field's mean
  const ShiftKernel* kernel;
};

HorizontalPlan PlanHorizontalShift(const FilterInstance& instance, const FrameInfo& frame, int32_t shift,
                                   const ShiftKernel& kernel);

// Writes the region columns [left, right) of region row r, shifted, into
// dst[left .. right - 1]; dst is indexed by frame column and must not be a row
// of the edit buffer. Reads only the edit buffer. The region must have columns.
void ShiftRegionColumnsHorizontal(const HorizontalPlan& plan, const FrameInfo& frame, int64_t r, PixelYC* dst,
                                  const RowKernels& kernels);
