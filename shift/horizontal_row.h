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

// The same with the pixels of edit row r taken from src, a copy of that row's
// columns 0 .. width - 1 held elsewhere (closer to the core); the fill's
// neighbour rows are still read from the edit buffer.
void ShiftRegionColumnsHorizontalFrom(const HorizontalPlan& plan, const FrameInfo& frame, int64_t r,
                                      const PixelYC* src, PixelYC* dst, const RowKernels& kernels);
