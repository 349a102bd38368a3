// AVX2 row functions: the SSE2 scheme (row_kernels_sse2.cpp) on 16 int16
// elements per vector. Unpack and pack work within each 128-bit lane, so
// unpacking, multiplying and packing again keeps the elements in order.
//
// On 32-bit targets this file is built with -mstackrealign: a 32-bit Windows
// host guarantees only 4-byte stack alignment at the entry of these functions.
#include <immintrin.h>

#include "shift/row_kernels.h"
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
inline const int16_t* Elements(const PixelYC* p) { return reinterpret_cast<const int16_t*>(p); }
inline int16_t* Elements(PixelYC* p) { return reinterpret_cast<int16_t*>(p); }

inline bool FitsInt16(int32_t w) { return w >= -32768 && w <= 32767; }
inline bool WeightsFitInt16(const ShiftKernel& k) {
  return FitsInt16(k.weight[0]) && FitsInt16(k.weight[1]) && FitsInt16(k.weight[2]) && FitsInt16(k.weight[3]);
}

inline __m256i WeightPair(int32_t first, int32_t second) {
  const uint32_t pair = static_cast<uint16_t>(first) | (static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16);
  return _mm256_set1_epi32(static_cast<int32_t>(pair));
}

// Exact 32-bit sums w0*a + w1*b + w2*c + w3*d, divided by 32768 truncating
// toward zero, stored as their low 16 bits. Truncation toward zero is the
// magnitude shifted right, with the sign put back: |S| >> 15 is at most 65535,
// so the unsigned pack is exact, the signed pack of S keeps each sign (and
// zero), and negating in 16 bits yields the low 16 bits of the quotient.
inline __m256i WeighFour(__m256i a, __m256i b, __m256i c, __m256i d, __m256i w01, __m256i w23) {
  const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w01),
                                      _mm256_madd_epi16(_mm256_unpacklo_epi16(c, d), w23));
  const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w01),
                                      _mm256_madd_epi16(_mm256_unpackhi_epi16(c, d), w23));
  const __m256i magnitude = _mm256_packus_epi32(_mm256_srli_epi32(_mm256_abs_epi32(lo), 15),
                                                _mm256_srli_epi32(_mm256_abs_epi32(hi), 15));
  return _mm256_sign_epi16(magnitude, _mm256_packs_epi32(lo, hi));
}

inline __m256i HorizontalAt(const int16_t* s, __m256i w01, __m256i w23) {
  return WeighFour(Load(s - 3), Load(s), Load(s + 3), Load(s + 6), w01, w23);
}

inline __m256i VerticalAt(const int16_t* const r[4], int32_t j, __m256i w01, __m256i w23) {
  return WeighFour(Load(r[0] + j), Load(r[1] + j), Load(r[2] + j), Load(r[3] + j), w01, w23);
}

inline __m256i Mean(__m256i a, __m256i b) {
  return _mm256_add_epi16(_mm256_and_si256(a, b), _mm256_srai_epi16(_mm256_xor_si256(a, b), 1));
}

inline __m256i LumaBias(int32_t phase) {
  alignas(32) int16_t v[kLanes];
  for (int32_t i = 0; i < kLanes; ++i) v[i] = (i + phase) % 3 == 0 ? 4095 : 0;
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(v));
}

}  // namespace

void InterpolateRowHorizontal_AVX2(const PixelYC* src, PixelYC* dst, int32_t count, const ShiftKernel& kernel) {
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
  for (; j + kLanes <= n; j += kLanes) Store(d + j, HorizontalAt(s + j, w01, w23));
  if (j < n) Store(d + n - kLanes, HorizontalAt(s + n - kLanes, w01, w23));
}

void InterpolateRowVertical_AVX2(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                 const ShiftKernel& kernel) {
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
  for (; j + kLanes <= n; j += kLanes) Store(d + j, VerticalAt(r, j, w01, w23));
  if (j < n) Store(d + n - kLanes, VerticalAt(r, n - kLanes, w01, w23));
}

void CopyRow_AVX2(const PixelYC* src, PixelYC* dst, int32_t count) {
  const int32_t n = 3 * count;
  if (n < kLanes) {
    CopyRow_C(src, dst, count);
    return;
  }
  const int16_t* s = Elements(src);
  int16_t* d = Elements(dst);
  int32_t j = 0;
  for (; j + 4 * kLanes <= n; j += 4 * kLanes) {
    const __m256i v0 = Load(s + j);
    const __m256i v1 = Load(s + j + kLanes);
    const __m256i v2 = Load(s + j + 2 * kLanes);
    const __m256i v3 = Load(s + j + 3 * kLanes);
    Store(d + j, v0);
    Store(d + j + kLanes, v1);
    Store(d + j + 2 * kLanes, v2);
    Store(d + j + 3 * kLanes, v3);
  }
  for (; j + kLanes <= n; j += kLanes) Store(d + j, Load(s + j));
  if (j < n) Store(d + n - kLanes, Load(s + n - kLanes));
}

void AverageRows_AVX2(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count) {
  const int32_t n = 3 * count;
  if (n < kLanes) {
    AverageRows_C(above, below, dst, count);
    return;
  }
  const int16_t* a = Elements(above);
  const int16_t* b = Elements(below);
  int16_t* d = Elements(dst);
  int32_t j = 0;
  for (; j + kLanes <= n; j += kLanes) Store(d + j, Mean(Load(a + j), Load(b + j)));
  if (j < n) Store(d + n - kLanes, Mean(Load(a + n - kLanes), Load(b + n - kLanes)));
}

// In place: the overlapping last vector is computed before the loop.
void InvertRow_AVX2(PixelYC* row, int32_t count) {
  const int32_t n = 3 * count;
  if (n < kLanes) {
    InvertRow_C(row, count);
    return;
  }
  // Vector k starts at element 16k, whose component index cycles 0, 1, 2.
  const __m256i bias[3] = {LumaBias(0), LumaBias(1), LumaBias(2)};
  int16_t* d = Elements(row);
  const int32_t last = n - kLanes;
  const __m256i lastValue = _mm256_sub_epi16(LumaBias(last % 3), Load(d + last));
  int32_t j = 0;
  int32_t k = 0;
  for (; j + kLanes <= n; j += kLanes) {
    Store(d + j, _mm256_sub_epi16(bias[k], Load(d + j)));
    k = k == 2 ? 0 : k + 1;
  }
  Store(d + last, lastValue);
}
