// SSE2, AVX2 and AVX-512 (F and BW) variants of the row functions of shift/row_kernels.h, with the
// same contracts, and VNNI variants of the AVX2 and AVX-512 interpolators.
// Each file is compiled with its own instruction-set flags and must be called
// only on a CPU of that level (and, for the VNNI ones, with that extension).
//
// These translation units define no inline or template functions with external
// linkage and use none from headers (std::min, std::memcpy wrappers and the
// like): the linker may keep any one copy of such a function, and an AVX2 copy
// would then run in baseline code. Intrinsics and file-local helpers only.
#pragma once

#include <cstdint>

#include "host/host_interface.h"
#include "shift/shift_kernel.h"

// File-local in every file that includes this header, so each keeps the copy
// built with its own flags.
namespace {

// A row of pixels as the flat int16 stream the kernels work on: pixel x,
// component k is element 3x + k.
inline const int16_t* Elements(const PixelYC* p) { return reinterpret_cast<const int16_t*>(p); }
inline int16_t* Elements(PixelYC* p) { return reinterpret_cast<int16_t*>(p); }

// The vector interpolators multiply int16 weights; a kernel with a weight
// outside int16 takes the scalar reference.
inline bool FitsInt16(int32_t w) { return w >= -32768 && w <= 32767; }
inline bool WeightsFitInt16(const ShiftKernel& k) {
  return FitsInt16(k.weight[0]) && FitsInt16(k.weight[1]) && FitsInt16(k.weight[2]) && FitsInt16(k.weight[3]);
}

}  // namespace

void InterpolateRowHorizontal_SSE2(const PixelYC* src, PixelYC* dst, int32_t count, const ShiftKernel& kernel);
void InterpolateRowVertical_SSE2(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                 const ShiftKernel& kernel);
void CopyRow_SSE2(const PixelYC* src, PixelYC* dst, int32_t count);
void AverageRows_SSE2(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count);
void InvertRow_SSE2(PixelYC* row, int32_t count);

void InterpolateRowHorizontal_AVX2(const PixelYC* src, PixelYC* dst, int32_t count, const ShiftKernel& kernel);
void InterpolateRowVertical_AVX2(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                 const ShiftKernel& kernel);
void CopyRow_AVX2(const PixelYC* src, PixelYC* dst, int32_t count);
void AverageRows_AVX2(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count);
void InvertRow_AVX2(PixelYC* row, int32_t count);

// AVX2 plus AVX-VNNI.
void InterpolateRowHorizontal_AVX2VNNI(const PixelYC* src, PixelYC* dst, int32_t count, const ShiftKernel& kernel);
void InterpolateRowVertical_AVX2VNNI(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                     const ShiftKernel& kernel);

void InterpolateRowHorizontal_AVX512(const PixelYC* src, PixelYC* dst, int32_t count, const ShiftKernel& kernel);
void InterpolateRowVertical_AVX512(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                   const ShiftKernel& kernel);
void CopyRow_AVX512(const PixelYC* src, PixelYC* dst, int32_t count);
void AverageRows_AVX512(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count);
void InvertRow_AVX512(PixelYC* row, int32_t count);

// AVX-512 F and BW plus AVX-512 VNNI.
void InterpolateRowHorizontal_AVX512VNNI(const PixelYC* src, PixelYC* dst, int32_t count,
                                         const ShiftKernel& kernel);
void InterpolateRowVertical_AVX512VNNI(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                       const ShiftKernel& kernel);
