// Row functions of the field passes and the range display. Every kernel works
// on a span the caller has chosen and has no edge cases of its own: the caller
// clamps taps at the frame's edges and splits rows into edge and interior spans.
// Pixels are three interleaved int16 components; results are the low 16 bits
// of 32-bit arithmetic, never clamped or saturated.
#pragma once

#include <cstdint>

#include "host/host_interface.h"
#include "shift/shift_kernel.h"

// dst[x] = taps at src[x - 1], src[x], src[x + 1], src[x + 2] weighted by the
// kernel, each component divided by 32768 truncating toward zero. Reads
// pixels -1 .. count + 1 of src.
void InterpolateRowHorizontal_C(const PixelYC* src, PixelYC* dst, int32_t count, const ShiftKernel& kernel);

// dst[x] = rows[0][x] .. rows[3][x] weighted by the kernel, truncating toward zero.
void InterpolateRowVertical_C(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                              const ShiftKernel& kernel);

// dst[x] = (above[x] + below[x]) >> 1 per component, rounding toward minus infinity.
void AverageRows_C(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count);

// y = 4095 - y, cb = -cb, cr = -cr, modulo 2^16.
void InvertRow_C(PixelYC* row, int32_t count);

// One pixel from four explicit taps; used by the callers for clamped edge pixels.
PixelYC InterpolatePixel(const PixelYC& p0, const PixelYC& p1, const PixelYC& p2, const PixelYC& p3,
                         const ShiftKernel& kernel);

struct RowKernels {
  void (*interpolateHorizontal)(const PixelYC* src, PixelYC* dst, int32_t count, const ShiftKernel& kernel);
  void (*interpolateVertical)(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                              const ShiftKernel& kernel);
  void (*averageRows)(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count);
  void (*invertRow)(PixelYC* row, int32_t count);
};

// The row functions the passes use.
const RowKernels& ActiveRowKernels();
