// The AVX2 interpolators with AVX-VNNI's fused multiply-add
// (interpolate_avx2.h). Built with -mavx2 -mavxvnni; called only where the
// CPU reports AVX-VNNI and the AVX2 level.
#include <immintrin.h>

#include "shift/row_kernels.h"
#include "shift/x86/interpolate_avx2.h"
#include "shift/x86/row_kernels_x86.h"

void InterpolateRowHorizontal_AVX2VNNI(const PixelYC* src, PixelYC* dst, int32_t count, const ShiftKernel& kernel) {
  InterpolateHorizontal<true>(src, dst, count, kernel);
}

void InterpolateRowVertical_AVX2VNNI(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                     const ShiftKernel& kernel) {
  InterpolateVertical<true>(rows, dst, count, kernel);
}
