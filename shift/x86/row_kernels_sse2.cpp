// SSE2 row functions: the loops of row_kernels_x86.h on 8 int16 elements per
// vector. Spans shorter than one vector go to the scalar reference.
#include <emmintrin.h>

#include "shift/row_kernels.h"
#include "shift/x86/row_kernels_x86.h"

namespace {

struct Sse2 {
  using Vector = __m128i;
  static constexpr int32_t kLanes = 8;

  static Vector Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(int16_t* p, Vector v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static Vector Splat(uint32_t value) { return _mm_set1_epi32(static_cast<int32_t>(value)); }

  static Vector UnpackLow(Vector a, Vector b) { return _mm_unpacklo_epi16(a, b); }
  static Vector UnpackHigh(Vector a, Vector b) { return _mm_unpackhi_epi16(a, b); }
  static Vector MultiplyPairs(Vector taps, Vector weights) { return _mm_madd_epi16(taps, weights); }
  static Vector AddProducts(Vector sum, Vector taps, Vector weights) {
    return _mm_add_epi32(sum, _mm_madd_epi16(taps, weights));
  }

  // The exact 32-bit sums of the low and the high four elements, divided by
  // 32768 truncating toward zero, as their low 16 bits. Truncation: negative
  // sums get 32767 added before the division. The low 16 bits of (x >> 15)
  // are bits 15..30 of x, which (x << 1) >> 16 yields sign-extended, so the
  // pack never saturates.
  static Vector Narrow(Vector lo, Vector hi) {
    const __m128i roundUp = _mm_set1_epi32(32767);
    const __m128i zero = _mm_setzero_si128();
    lo = _mm_add_epi32(lo, _mm_and_si128(_mm_cmplt_epi32(lo, zero), roundUp));
    hi = _mm_add_epi32(hi, _mm_and_si128(_mm_cmplt_epi32(hi, zero), roundUp));
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 1), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 1), 16);
    return _mm_packs_epi32(lo, hi);
  }

  // floor((a + b) / 2) without leaving 16 bits: a + b = 2 (a & b) + (a ^ b).
  static Vector Mean(Vector a, Vector b) {
    return _mm_add_epi16(_mm_and_si128(a, b), _mm_srai_epi16(_mm_xor_si128(a, b), 1));
  }
  static Vector Subtract(Vector a, Vector b) { return _mm_sub_epi16(a, b); }
};

}  // namespace

void InterpolateRowHorizontal_SSE2(const PixelYC* src, PixelYC* dst, int32_t count,
                                   const InterpolationWeights& weights) {
  InterpolateRowHorizontalWith<Sse2>(src, dst, count, weights, InterpolateRowHorizontal_C);
}

void InterpolateRowVertical_SSE2(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                 const InterpolationWeights& weights) {
  InterpolateRowVerticalWith<Sse2>(rows, dst, count, weights, InterpolateRowVertical_C);
}

void InterpolateTwoRowsVertical_SSE2(const PixelYC* const rows[5], PixelYC* const dst[2], int32_t count,
                                     const InterpolationWeights& weights) {
  InterpolateTwoRowsVerticalWith<Sse2>(rows, dst, count, weights, InterpolateTwoRowsVertical_C);
}

void AverageRows_SSE2(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count) {
  AverageRowsWith<Sse2>(above, below, dst, count, AverageRows_C);
}

void InvertRow_SSE2(PixelYC* row, int32_t count) { InvertRowWith<Sse2>(row, count, InvertRow_C); }
