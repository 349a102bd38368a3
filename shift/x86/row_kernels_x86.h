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
