// The AVX-512 (F and BW) interpolators, shared by row_kernels_avx512.cpp and
// row_kernels_avx512_vnni.cpp. Everything here has internal linkage (see
// row_kernels_x86.h): each of those files gets its own copy, built with its
// own instruction-set flags. kVnni selects AVX-512 VNNI's fused multiply-add
// for the second pair of taps; the sums are the same exact 32-bit values.
//
// The scheme is the AVX2 one (interpolate_avx2.h) on 32 int16 elements per
// vector. Unpack and pack work within each 128-bit lane, so the elements stay
// in order. There is no 16-bit sign instruction; the sign of each sum is put
// back by a masked negation.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "host/host_interface.h"
#include "shift/row_kernels.h"
#include "shift/shift_kernel.h"
#include "shift/x86/row_kernels_x86.h"

namespace {

constexpr int32_t kLanes = 32;  // int16 elements per vector

// The empty asm keeps each load in a register: folded into both unpacks of
// WeighFour, the compiler would load every vector twice.
inline __m512i Load(const int16_t* p) {
  __m512i v = _mm512_loadu_si512(p);
  __asm__("" : "+v"(v));
  return v;
}
inline void Store(int16_t* p, __m512i v) { _mm512_storeu_si512(p, v); }

inline __m512i WeightPair(int32_t first, int32_t second) {
  const uint32_t pair = static_cast<uint16_t>(first) | (static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16);
  return _mm512_set1_epi32(static_cast<int32_t>(pair));
}

// sum + the products of the int16 pairs of taps and weights.
template <bool kVnni>
inline __m512i AddProducts(__m512i sum, __m512i taps, __m512i weights) {
  if constexpr (kVnni) {
    return _mm512_dpwssd_epi32(sum, taps, weights);
  } else {
    return _mm512_add_epi32(sum, _mm512_madd_epi16(taps, weights));
  }
}

// Exact sums, truncation toward zero, low 16 bits: see WeighFour in
// interpolate_avx2.h. The signed pack keeps each sum's sign for the mask.
template <bool kVnni>
inline __m512i WeighFour(__m512i a, __m512i b, __m512i c, __m512i d, __m512i w01, __m512i w23) {
  const __m512i lo =
      AddProducts<kVnni>(_mm512_madd_epi16(_mm512_unpacklo_epi16(a, b), w01), _mm512_unpacklo_epi16(c, d), w23);
  const __m512i hi =
      AddProducts<kVnni>(_mm512_madd_epi16(_mm512_unpackhi_epi16(a, b), w01), _mm512_unpackhi_epi16(c, d), w23);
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

template <bool kVnni>
inline __m512i HorizontalAt(const int16_t* s, __m512i w01, __m512i w23) {
  return WeighFour<kVnni>(Load(s - 3), Load(s), Load(s + 3), Load(s + 6), w01, w23);
}

template <bool kVnni>
inline __m512i VerticalAt(const int16_t* const r[4], int32_t j, __m512i w01, __m512i w23) {
  return WeighFour<kVnni>(Load(r[0] + j), Load(r[1] + j), Load(r[2] + j), Load(r[3] + j), w01, w23);
}

// Spans shorter than one vector go to the plain AVX2 functions, which every
// AVX-512 CPU can run.
template <bool kVnni>
void InterpolateHorizontal(const PixelYC* src, PixelYC* dst, int32_t count, const ShiftKernel& kernel) {
  const int32_t n = 3 * count;
  if (n < kLanes) {
    InterpolateRowHorizontal_AVX2(src, dst, count, kernel);
    return;
  }
  if (!WeightsFitInt16(kernel)) {
    InterpolateRowHorizontal_C(src, dst, count, kernel);
    return;
  }
  const __m512i w01 = WeightPair(kernel.weight[0], kernel.weight[1]);
  const __m512i w23 = WeightPair(kernel.weight[2], kernel.weight[3]);
  const int16_t* s = Elements(src);
  int16_t* d = Elements(dst);
  int32_t j = 0;
  for (; j + kLanes <= n; j += kLanes) Store(d + j, HorizontalAt<kVnni>(s + j, w01, w23));
  if (j < n) Store(d + n - kLanes, HorizontalAt<kVnni>(s + n - kLanes, w01, w23));
}

template <bool kVnni>
void InterpolateVertical(const PixelYC* const rows[4], PixelYC* dst, int32_t count, const ShiftKernel& kernel) {
  const int32_t n = 3 * count;
  if (n < kLanes) {
    InterpolateRowVertical_AVX2(rows, dst, count, kernel);
    return;
  }
  if (!WeightsFitInt16(kernel)) {
    InterpolateRowVertical_C(rows, dst, count, kernel);
    return;
  }
  const __m512i w01 = WeightPair(kernel.weight[0], kernel.weight[1]);
  const __m512i w23 = WeightPair(kernel.weight[2], kernel.weight[3]);
  const int16_t* const r[4] = {Elements(rows[0]), Elements(rows[1]), Elements(rows[2]), Elements(rows[3])};
  int16_t* d = Elements(dst);
  int32_t j = 0;
  for (; j + kLanes <= n; j += kLanes) Store(d + j, VerticalAt<kVnni>(r, j, w01, w23));
  if (j < n) Store(d + n - kLanes, VerticalAt<kVnni>(r, n - kLanes, w01, w23));
}

}  // namespace
