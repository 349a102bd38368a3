// The AVX2 interpolators with AVX-VNNI's fused multiply-add. Built with
// -mavx2 -mavxvnni; called only where the CPU reports AVX-VNNI and the AVX2
// level.
#include "shift/row_kernels.h"
#include "shift/x86/avx2_isa.h"
#include "shift/x86/row_kernels_x86.h"

void InterpolateRowHorizontal_AVX2VNNI(const PixelYC* src, PixelYC* dst, int32_t count,
                                       const InterpolationWeights& weights) {
  InterpolateRowHorizontalWith<Avx2<true>>(src, dst, count, weights, InterpolateRowHorizontal_C);
}

void InterpolateRowVertical_AVX2VNNI(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                     const InterpolationWeights& weights) {
  InterpolateRowVerticalWith<Avx2<true>>(rows, dst, count, weights, InterpolateRowVertical_C);
}

void InterpolateTwoRowsVertical_AVX2VNNI(const PixelYC* const rows[5], PixelYC* const dst[2], int32_t count,
                                         const InterpolationWeights& weights) {
  InterpolateTwoRowsVerticalWith<Avx2<true>>(rows, dst, count, weights, InterpolateTwoRowsVertical_C);
}
