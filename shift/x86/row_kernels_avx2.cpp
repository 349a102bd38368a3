// AVX2 row functions: the loops of row_kernels_x86.h on avx2_isa.h. Spans
// shorter than one vector go to the scalar reference.
//
// On 32-bit targets this file is built with -mstackrealign: a 32-bit Windows
// host guarantees only 4-byte stack alignment at the entry of these functions.
#include "shift/row_kernels.h"
#include "shift/x86/avx2_isa.h"
#include "shift/x86/row_kernels_x86.h"

void InterpolateRowHorizontal_AVX2(const PixelYC* src, PixelYC* dst, int32_t count,
                                   const InterpolationWeights& weights) {
  InterpolateRowHorizontalWith<Avx2<false>>(src, dst, count, weights, InterpolateRowHorizontal_C);
}

void InterpolateRowVertical_AVX2(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                 const InterpolationWeights& weights) {
  InterpolateRowVerticalWith<Avx2<false>>(rows, dst, count, weights, InterpolateRowVertical_C);
}

void InterpolateTwoRowsVertical_AVX2(const PixelYC* const rows[5], PixelYC* const dst[2], int32_t count,
                                     const InterpolationWeights& weights) {
  InterpolateTwoRowsVerticalWith<Avx2<false>>(rows, dst, count, weights, InterpolateTwoRowsVertical_C);
}

void AverageRows_AVX2(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count) {
  AverageRowsWith<Avx2<false>>(above, below, dst, count, AverageRows_C);
}

void InvertRow_AVX2(PixelYC* row, int32_t count) { InvertRowWith<Avx2<false>>(row, count, InvertRow_C); }
