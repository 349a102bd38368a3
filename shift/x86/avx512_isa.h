// The AVX-512 (F and BW) instruction set as the row loops of
// row_kernels_x86.h use it, shared by row_kernels_avx512.cpp and
// row_kernels_avx512_vnni.cpp, each with its own copy built with its own
// flags (see avx2_isa.h). kVnni selects AVX-512 VNNI's fused multiply-add for
// the second pair of taps.
//
// The arithmetic is the AVX2 one (avx2_isa.h) on 32 int16 elements per
// vector. There is no 16-bit sign instruction; the sign of each sum is put
// back by a masked negation.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace {

template <bool kVnni>
struct Avx512 {
  using Vector = __m512i;
  static constexpr int32_t kLanes = 32;

  // The empty asm keeps each load in a register: folded into both unpacks of
  // a tap pair, the compiler would load every vector twice.
  static Vector Load(const int16_t* p) {
    __m512i v = _mm512_loadu_si512(p);
    __asm__("" : "+v"(v));
    return v;
  }
  static void Store(int16_t* p, Vector v) { _mm512_storeu_si512(p, v); }
  static Vector Splat(uint32_t value) { return _mm512_set1_epi32(static_cast<int32_t>(value)); }

  static Vector AddProducts(Vector sum, Vector taps, Vector weights) {
    if constexpr (kVnni) {
      return _mm512_dpwssd_epi32(sum, taps, weights);
    } else {
      return _mm512_add_epi32(sum, _mm512_madd_epi16(taps, weights));
    }
  }

  static Vector UnpackLow(Vector a, Vector b) { return _mm512_unpacklo_epi16(a, b); }
  static Vector UnpackHigh(Vector a, Vector b) { return _mm512_unpackhi_epi16(a, b); }
  static Vector MultiplyPairs(Vector taps, Vector weights) { return _mm512_madd_epi16(taps, weights); }

  static Vector Narrow(Vector lo, Vector hi) {
    // The zero-masked forms with a full mask: GCC 12 warns about the
    // undefined-source operand inside the plain _mm512_abs_epi32 and
    // _mm512_srli_epi32.
    constexpr __mmask16 kAll = 0xffff;
    const __m512i magnitude =
        _mm512_packus_epi32(_mm512_maskz_srli_epi32(kAll, _mm512_maskz_abs_epi32(kAll, lo), 15),
                            _mm512_maskz_srli_epi32(kAll, _mm512_maskz_abs_epi32(kAll, hi), 15));
    const __mmask32 negative = _mm512_movepi16_mask(_mm512_packs_epi32(lo, hi));
    return _mm512_mask_sub_epi16(magnitude, negative, _mm512_setzero_si512(), magnitude);
  }

  static Vector Mean(Vector a, Vector b) {
    return _mm512_add_epi16(_mm512_and_si512(a, b), _mm512_srai_epi16(_mm512_xor_si512(a, b), 1));
  }
  static Vector Subtract(Vector a, Vector b) { return _mm512_sub_epi16(a, b); }
};

}  // namespace
