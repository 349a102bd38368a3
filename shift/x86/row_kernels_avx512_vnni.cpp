// The AVX-512 interpolators with AVX-512 VNNI's fused multiply-add. Built with
// -mavx512f -mavx512bw -mavx512vnni; called only where the CPU reports
// AVX-512 VNNI and the AVX-512 level.
//
// On 32-bit targets this file is built with -mstackrealign, as the AVX2 one.
#include "shift/row_kernels.h"
#include "shift/x86/avx512_isa.h"
#include "shift/x86/row_kernels_x86.h"

void InterpolateRowHorizontal_AVX512VNNI(const PixelYC* src, PixelYC* dst, int32_t count,
                                         const InterpolationWeights& weights) {
  InterpolateRowHorizontalWith<Avx512<true>>(src, dst, count, weights, InterpolateRowHorizontal_AVX2);
}

void InterpolateRowVertical_AVX512VNNI(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                       const InterpolationWeights& weights) {
  InterpolateRowVerticalWith<Avx512<true>>(rows, dst, count, weights, InterpolateRowVertical_AVX2);
}

void InterpolateTwoRowsVertical_AVX512VNNI(const PixelYC* const rows[5], PixelYC* const dst[2], int32_t count,
                                           const InterpolationWeights& weights) {
  InterpolateTwoRowsVerticalWith<Avx512<true>>(rows, dst, count, weights, InterpolateTwoRowsVertical_AVX2);
}
