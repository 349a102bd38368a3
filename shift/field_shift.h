// The field shift engine: the two passes that move one field of a frame inside
// the ShiftRegion, and the display of the region.
//
// A processed field runs both passes, horizontal first: ShiftFieldHorizontal
// writes every row of the field from the edit buffer into the temp buffer,
// ShiftFieldVertical writes them back. Neither pass touches the other field's
// rows of the buffer it writes. Out-of-region sources keep their value or, with
// the fill check box on, take the mean of the rows above and below (the other
// field, read from the edit buffer). On a frame of a single row there is no
// other field, and the fill acts as if it were off.
#pragma once

#include <cstdint>

#include "host/host_interface.h"
#include "shift/shift_kernel.h"
#include "shift/shift_region.h"

// The passes with the field's kernel taken from the module's KernelCache, as
// the frame driver calls them. Both return 0.
int32_t ShiftFieldHorizontal(const FilterInstance* instance, const FrameInfo* frame, int32_t shift, int32_t field);
int32_t ShiftFieldVertical(const FilterInstance* instance, const FrameInfo* frame, int32_t shift, int32_t field);

// The same passes with an explicit kernel, which must be the one built for `shift`.
void ShiftFieldHorizontalWithKernel(const FilterInstance& instance, const FrameInfo& frame, int32_t shift,
                                    int32_t field, const ShiftKernel& kernel);
void ShiftFieldVerticalWithKernel(const FilterInstance& instance, const FrameInfo& frame, int32_t shift, int32_t field,
                                  const ShiftKernel& kernel);

// Both passes of one field, horizontal then vertical, fused row by row where
// the frame has the rows for the scratch ring (at least five). The edit buffer
// comes out exactly as after ShiftFieldHorizontalWithKernel followed by
// ShiftFieldVerticalWithKernel; the temp buffer is scratch and its content
// afterwards is unspecified.
void ShiftFieldWithKernels(const FilterInstance& instance, const FrameInfo& frame, int32_t horizontalShift,
                           int32_t verticalShift, int32_t field, const ShiftKernel& horizontalKernel,
                           const ShiftKernel& verticalKernel);

// One field's shifts and the kernels built for them.
struct FieldShift {
  int32_t horizontal;
  int32_t vertical;
  const ShiftKernel* horizontalKernel;
  const ShiftKernel* verticalKernel;
};

// ShiftFieldWithKernels on field 0 and then on field 1, with the same result.
// Where the frame has the rows for two rings (at least ten) and both fields
// can be visited top-down, the two fields advance through the frame together,
// so that rows are fetched from memory in address order.
void ShiftFieldsWithKernels(const FilterInstance& instance, const FrameInfo& frame, const FieldShift shifts[2]);

// Inverts rows top .. top + height and columns left .. left + width of the
// edit buffer, both bounds inclusive, clipped to the frame; negative top or
// left count as 0. Returns 0.
int32_t ShowRange(const FilterInstance* instance, const FrameInfo* frame);
