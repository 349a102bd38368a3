// Row functions of the field passes and the region display. Every kernel works
// on a span the caller has chosen and has no edge cases of its own: the caller
// clamps taps at the frame's edges and splits rows into edge and interior spans.
// Pixels are three interleaved int16 components; results are the low 16 bits
// of 32-bit arithmetic, never clamped or saturated.
//
// Each function exists as a scalar reference (_C) and, on x86, as SSE2, AVX2
// and AVX-512 variants (shift/x86/) that give bit-identical results for every
// input. The two interpolators of the AVX2 and AVX-512 levels exist twice:
// plain, and with VNNI's fused multiply-add (AVX-VNNI at the AVX2 level,
// AVX-512 VNNI at the AVX-512 level), used where the CPU has it. Copies are
// memcpy at every level: no vector loop measured faster than it.
// Unless a function says otherwise, its output span must not overlap its
// inputs.
#pragma once

#include <cstdint>

#include "host/host_interface.h"
#include "shift/cpu_level.h"
#include "shift/shift_kernel.h"

// dst[x] = taps at src[x - 1], src[x], src[x + 1], src[x + 2] weighted by the
// kernel, each component divided by 32768 truncating toward zero. Reads
// pixels -1 .. count + 1 of src. The weights are those of a fractional phase:
// each fits in int16 and the sum of their magnitudes is below 65536, so the
// 32-bit sums cannot overflow.
void InterpolateRowHorizontal_C(const PixelYC* src, PixelYC* dst, int32_t count, const InterpolationWeights& weights);

// dst[x] = rows[0][x] .. rows[3][x] weighted by the kernel, truncating toward
// zero. Same weight contract as the horizontal function.
void InterpolateRowVertical_C(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                              const InterpolationWeights& weights);

// Two consecutive rows of a field at once, whose taps overlap in three rows:
// dst[0][x] = rows[0][x] .. rows[3][x] and dst[1][x] = rows[1][x] ..
// rows[4][x], each weighted as by InterpolateRowVertical_C. The SIMD variants
// pair the taps so that one pair (rows[1], rows[2]) serves both outputs, which
// saves a load and an unpack per output vector. Neither output span may
// overlap the other or an input.
void InterpolateTwoRowsVertical_C(const PixelYC* const rows[5], PixelYC* const dst[2], int32_t count,
                                  const InterpolationWeights& weights);

// dst[x] = src[x]; the whole-pixel offset copy of both passes.
void CopyRow_C(const PixelYC* src, PixelYC* dst, int32_t count);

// dst[x] = (above[x] + below[x]) >> 1 per component, rounding toward minus infinity.
void AverageRows_C(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count);

// y = 4095 - y, cb = -cb, cr = -cr, modulo 2^16, in place.
void InvertRow_C(PixelYC* row, int32_t count);

// One pixel from four explicit taps; used by the callers for clamped edge pixels.
PixelYC InterpolatePixel(const PixelYC& p0, const PixelYC& p1, const PixelYC& p2, const PixelYC& p3,
                         const InterpolationWeights& weights);

enum class RowKernelVariant : int32_t {
  kPlain = 0,  // the level's instruction set alone
  kVnni = 1,   // the interpolators also need the level's VNNI extension
};

struct RowKernels {
  CpuLevel level;  // the instruction set these functions need
  RowKernelVariant variant;
  void (*interpolateHorizontal)(const PixelYC* src, PixelYC* dst, int32_t count, const InterpolationWeights& weights);
  void (*interpolateVertical)(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                              const InterpolationWeights& weights);
  void (*interpolateTwoRowsVertical)(const PixelYC* const rows[5], PixelYC* const dst[2], int32_t count,
                                     const InterpolationWeights& weights);
  void (*copyRow)(const PixelYC* src, PixelYC* dst, int32_t count);
  void (*averageRows)(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count);
  void (*invertRow)(PixelYC* row, int32_t count);
};

// One variant of a level's table, or null when this build has none: every
// level this build has comes plain, only AVX2 and AVX-512 also with VNNI.
// Calling its functions needs a CPU of that level (and CpuHasVnniAt(level)
// for a kVnni table).
const RowKernels* RowKernelsVariant(CpuLevel level, RowKernelVariant variant);

// The table to use at one level: its VNNI variant where the CPU has the
// extension, the plain one otherwise. Null when this build has no kernels of
// that level.
const RowKernels* RowKernelsForLevel(CpuLevel level);

// The best table this CPU can run at or below `cap`: what a caller picks once
// and hands down to the passes. Never null; the scalar table at worst.
const RowKernels& BestRowKernels(CpuLevel cap);
