// The AVX-512 interpolators with AVX-512 VNNI's fused multiply-add
// (interpolate_avx512.h). Built with -mavx512f -mavx512bw -mavx512vnni;
// called only where the CPU reports AVX-512 VNNI and the AVX-512 level.
//
// On 32-bit targets this file is built with -mstackrealign, as the AVX2 one.
#include <immintrin.h>

#include "shift/row_kernels.h"
#include "shift/x86/interpolate_avx512.h"
#include "shift/x86/row_kernels_x86.h"

void InterpolateRowHorizontal_AVX512VNNI(const PixelYC* src, PixelYC* dst, int32_t count,
                                         const ShiftKernel& kernel) {
  InterpolateHorizontal<true>(src, dst, count, kernel);
}

void InterpolateRowVertical_AVX512VNNI(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                       const ShiftKernel& kernel) {
  InterpolateVertical<true>(rows, dst, count, kernel);
}
