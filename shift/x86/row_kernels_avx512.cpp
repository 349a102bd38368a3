// AVX-512 (F and BW) row functions: the loops of row_kernels_x86.h on
// avx512_isa.h. Spans shorter than one vector go to the plain AVX2 functions,
// which every AVX-512 CPU can run.
//
// On 32-bit targets this file is built with -mstackrealign, as the AVX2 one.
#include "shift/row_kernels.h"
#include "shift/x86/avx512_isa.h"
#include "shift/x86/row_kernels_x86.h"

void InterpolateRowHorizontal_AVX512(const PixelYC* src, PixelYC* dst, int32_t count,
                                     const InterpolationWeights& weights) {
  InterpolateRowHorizontalWith<Avx512<false>>(src, dst, count, weights, InterpolateRowHorizontal_AVX2);
}

void InterpolateRowVertical_AVX512(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                   const InterpolationWeights& weights) {
  InterpolateRowVerticalWith<Avx512<false>>(rows, dst, count, weights, InterpolateRowVertical_AVX2);
}

void InterpolateTwoRowsVertical_AVX512(const PixelYC* const rows[5], PixelYC* const dst[2], int32_t count,
                                       const InterpolationWeights& weights) {
  InterpolateTwoRowsVerticalWith<Avx512<false>>(rows, dst, count, weights, InterpolateTwoRowsVertical_AVX2);
}

void AverageRows_AVX512(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count) {
  AverageRowsWith<Avx512<false>>(above, below, dst, count, AverageRows_AVX2);
}

void InvertRow_AVX512(PixelYC* row, int32_t count) { InvertRowWith<Avx512<false>>(row, count, InvertRow_AVX2); }
