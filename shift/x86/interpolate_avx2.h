// The AVX2 interpolators, shared by row_kernels_avx2.cpp and
// row_kernels_avx2_vnni.cpp. Everything here has internal linkage (see
// row_kernels_x86.h): each of those files gets its own copy, built with its
// own instruction-set flags. kVnni selects AVX-VNNI's fused multiply-add for
// the second pair of taps; the sums are the same exact 32-bit values.
//
// The scheme is the SSE2 one (row_kernels_sse2.cpp) on 16 int16 elements per
// vector. Unpack and pack work within each 128-bit lane, so unpacking,
// multiplying and packing again keeps the elements in order.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "host/host_interface.h"
#include "shift/row_kernels.h"
#include "shift/shift_kernel.h"
#include "shift/x86/row_kernels_x86.h"

namespace {

constexpr int32_t kLanes = 16;  // int16 elements per vector

// The empty asm keeps each load in a register: folded into both unpacks of
// WeighFour, the compiler would load every vector twice.
inline __m256i Load(const int16_t* p) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __asm__("" : "+x"(v));
  return v;
}
inline void Store(int16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

inline __m256i WeightPair(int32_t first, int32_t second) {
  const uint32_t pair = static_cast<uint16_t>(first) | (static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16);
  return _mm256_set1_epi32(static_cast<int32_t>(pair));
}

// sum + the products of the int16 pairs of taps and weights.
template <bool kVnni>
inline __m256i AddProducts(__m256i sum, __m256i taps, __m256i weights) {
  if constexpr (kVnni) {
    return _mm256_dpwssd_avx_epi32(sum, taps, weights);
  } else {
    return _mm256_add_epi32(sum, _mm256_madd_epi16(taps, weights));
  }
}

// Exact 32-bit sums w0*a + w1*b + w2*c + w3*d, divided by 32768 truncating
// toward zero, stored as their low 16 bits. Truncation toward zero is the
// magnitude shifted right, with the sign put back: |S| >> 15 is at most 65535,
// so the unsigned pack is exact, the signed pack of S keeps each sign (and
// zero), and negating in 16 bits yields the low 16 bits of the quotient.
template <bool kVnni>
inline __m256i WeighFour(__m256i a, __m256i b, __m256i c, __m256i d, __m256i w01, __m256i w23) {
  const __m256i lo =
      AddProducts<kVnni>(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w01), _mm256_unpacklo_epi16(c, d), w23);
  const __m256i hi =
      AddProducts<kVnni>(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w01), _mm256_unpackhi_epi16(c, d), w23);
  const __m256i magnitude = _mm256_packus_epi32(_mm256_srli_epi32(_mm256_abs_epi32(lo), 15),
                                                _mm256_srli_epi32(_mm256_abs_epi32(hi), 15));
  return _mm256_sign_epi16(magnitude, _mm256_packs_epi32(lo, hi));
}

template <bool kVnni>
inline __m256i HorizontalAt(const int16_t* s, __m256i w01, __m256i w23) {
  return WeighFour<kVnni>(Load(s - 3), Load(s), Load(s + 3), Load(s + 6), w01, w23);
}

template <bool kVnni>
inline __m256i VerticalAt(const int16_t* const r[4], int32_t j, __m256i w01, __m256i w23) {
  return WeighFour<kVnni>(Load(r[0] + j), Load(r[1] + j), Load(r[2] + j), Load(r[3] + j), w01, w23);
}

template <bool kVnni>
void InterpolateHorizontal(const PixelYC* src, PixelYC* dst, int32_t count, const ShiftKernel& kernel) {
  const int32_t n = 3 * count;
  if (n < kLanes || !WeightsFitInt16(kernel)) {
    InterpolateRowHorizontal_C(src, dst, count, kernel);
    return;
  }
  const __m256i w01 = WeightPair(kernel.weight[0], kernel.weight[1]);
  const __m256i w23 = WeightPair(kernel.weight[2], kernel.weight[3]);
  const int16_t* s = Elements(src);
  int16_t* d = Elements(dst);
  int32_t j = 0;
  for (; j + kLanes <= n; j += kLanes) Store(d + j, HorizontalAt<kVnni>(s + j, w01, w23));
  if (j < n) Store(d + n - kLanes, HorizontalAt<kVnni>(s + n - kLanes, w01, w23));
}

template <bool kVnni>
void InterpolateVertical(const PixelYC* const rows[4], PixelYC* dst, int32_t count, const ShiftKernel& kernel) {
  const int32_t n = 3 * count;
  if (n < kLanes || !WeightsFitInt16(kernel)) {
    InterpolateRowVertical_C(rows, dst, count, kernel);
    return;
  }
  const __m256i w01 = WeightPair(kernel.weight[0], kernel.weight[1]);
  const __m256i w23 = WeightPair(kernel.weight[2], kernel.weight[3]);
  const int16_t* const r[4] = {Elements(rows[0]), Elements(rows[1]), Elements(rows[2]), Elements(rows[3])};
  int16_t* d = Elements(dst);
  int32_t j = 0;
  for (; j + kLanes <= n; j += kLanes) Store(d + j, VerticalAt<kVnni>(r, j, w01, w23));
  if (j < n) Store(d + n - kLanes, VerticalAt<kVnni>(r, n - kLanes, w01, w23));
}

}  // namespace
