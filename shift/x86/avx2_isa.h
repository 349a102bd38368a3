// The AVX2 instruction set as the row loops of row_kernels_x86.h use it,
// shared by row_kernels_avx2.cpp and row_kernels_avx2_vnni.cpp. Everything
// here has internal linkage (see row_kernels_x86.h): each of those files gets
// its own copy, built with its own instruction-set flags. kVnni selects
// AVX-VNNI's fused multiply-add for the second pair of taps; the sums are the
// same exact 32-bit values.
//
// Unpack and pack work within each 128-bit lane, so unpacking, multiplying
// and packing again (Narrow) keeps the elements in order.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace {

template <bool kVnni>
struct Avx2 {
  using Vector = __m256i;
  static constexpr int32_t kLanes = 16;

  // The empty asm keeps each load in a register: folded into both unpacks of
  // a tap pair, the compiler would load every vector twice.
  static Vector Load(const int16_t* p) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __asm__("" : "+x"(v));
    return v;
  }
  static void Store(int16_t* p, Vector v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static Vector Splat(uint32_t value) { return _mm256_set1_epi32(static_cast<int32_t>(value)); }

  // sum + the products of the int16 pairs of taps and weights.
  static Vector AddProducts(Vector sum, Vector taps, Vector weights) {
    if constexpr (kVnni) {
      return _mm256_dpwssd_avx_epi32(sum, taps, weights);
    } else {
      return _mm256_add_epi32(sum, _mm256_madd_epi16(taps, weights));
    }
  }

  static Vector UnpackLow(Vector a, Vector b) { return _mm256_unpacklo_epi16(a, b); }
  static Vector UnpackHigh(Vector a, Vector b) { return _mm256_unpackhi_epi16(a, b); }
  static Vector MultiplyPairs(Vector taps, Vector weights) { return _mm256_madd_epi16(taps, weights); }

  // Truncation toward zero is the magnitude shifted right, with the sign put
  // back: |S| >> 15 is at most 65535, so the unsigned pack is exact, the
  // signed pack of S keeps each sign (and zero), and negating in 16 bits
  // yields the low 16 bits of the quotient.
  static Vector Narrow(Vector lo, Vector hi) {
    const __m256i magnitude = _mm256_packus_epi32(_mm256_srli_epi32(_mm256_abs_epi32(lo), 15),
                                                  _mm256_srli_epi32(_mm256_abs_epi32(hi), 15));
    return _mm256_sign_epi16(magnitude, _mm256_packs_epi32(lo, hi));
  }

  static Vector Mean(Vector a, Vector b) {
    return _mm256_add_epi16(_mm256_and_si256(a, b), _mm256_srai_epi16(_mm256_xor_si256(a, b), 1));
  }
  static Vector Subtract(Vector a, Vector b) { return _mm256_sub_epi16(a, b); }
};

}  // namespace
