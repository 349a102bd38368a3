// The field shift engine: moves the top and the bottom field of a frame
// independently, inside a rectangle, and shows that rectangle.
//
// The engine works on a ShiftJob, a plain description of one frame's work that
// its caller builds once per frame: the two buffers, the region, the fill
// choice, each field's shifts with their interpolation weights, and the row
// functions to run (picked once by the caller for the CPU). It keeps no state
// and reads nothing else.
//
// A due field is shifted horizontally, then vertically. Semantically the
// horizontal pass writes every row of the field from the edit buffer into the
// temp buffer and the vertical pass writes them back; the top field is
// finished before the bottom field starts. Neither pass touches the other
// field's rows. A pixel of the region whose source lies outside the region
// keeps its value or, with the fill on, takes the mean of the rows above and
// below (the other field, read from the edit buffer; on a frame of a single
// row there is no other field and the fill acts as if it were off). Columns
// beyond the picture width change only by whole-row copies from the temp
// buffer.
#pragma once

#include <cstdint>

#include "host/host_interface.h"
#include "shift/row_kernels.h"
#include "shift/shift_kernel.h"
#include "shift/shift_region.h"

// `height` rows of `stride` pixels each in both buffers, of which the first
// `width` are the picture; the edit buffer holds the frame on entry and the
// result on exit, the temp buffer is scratch. width, height >= 1, stride >=
// width, both buffers present and not overlapping.
struct FrameBuffers {
  PixelYC* edit;
  PixelYC* temp;
  int32_t width;
  int32_t height;
  int32_t stride;
};

// One field's work. A split of phase 0 is a copy with an offset and reads no
// weights; the weights of a fractional split must be those built for it.
struct FieldShiftJob {
  bool due;
  ShiftSplit horizontal;  // in pixels
  ShiftSplit vertical;    // in field lines (two frame rows)
  InterpolationWeights horizontalWeights;
  InterpolationWeights verticalWeights;
};

struct ShiftJob {
  FrameBuffers frame;
  ShiftRegion region;       // clipped to the frame (ClipShiftRegion)
  bool fillFromOtherField;  // out-of-region sources take the other field's mean
  FieldShiftJob field[2];   // top (rows 0, 2, ...), bottom (rows 1, 3, ...)
  const RowKernels* kernels;
};

// Shifts every due field: the top field, then the bottom field. The edit
// buffer comes out exactly as after ShiftFieldHorizontalPass and
// ShiftFieldVerticalPass of each due field in that order; the temp buffer is
// scratch and its content afterwards is unspecified. Where the frame has the
// rows for it, both passes of a field run fused row by row, and both fields
// advance through the frame together.
void ShiftFields(const ShiftJob& job);

// The two passes of one field on their own, for frames too small for the
// fused path. The horizontal pass writes the field's rows of the temp buffer
// from the edit buffer (whole rows of `stride` pixels outside the region's
// rows, columns 0 .. width - 1 inside them); the vertical pass writes the
// field's rows of the edit buffer from the temp buffer.
void ShiftFieldHorizontalPass(const ShiftJob& job, int32_t field);
void ShiftFieldVerticalPass(const ShiftJob& job, int32_t field);

// Shows a rectangle by inverting its pixels in the edit buffer: rows top ..
// top + height and columns left .. left + width, both bounds inclusive (one
// row and one column more than the region of the same settings), clipped to
// the picture; a negative top or left counts as 0.
void ShowRegion(const FrameBuffers& frame, int32_t top, int32_t left, int32_t height, int32_t width,
                const RowKernels& kernels);
