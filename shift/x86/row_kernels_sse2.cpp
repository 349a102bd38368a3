// SSE2 row functions. Components are handled as one flat int16 stream: pixel
// x, component k is element 3x + k, so the horizontal taps of an element lie 3
// elements apart and every function is a plain element-wise loop.
//
// Loads and stores are unaligned: the host's buffers carry no alignment
// promise. A tail shorter than a vector is finished with one more full vector
// that ends at the span's last element and overlaps elements already written;
// they are recomputed from the same inputs and come out the same. Spans
// shorter than one vector go to the scalar reference.
#include <emmintrin.h>

#include "shift/row_kernels.h"
#include "shift/x86/row_kernels_x86.h"

namespace {

constexpr int32_t kLanes = 8;  // int16 elements per vector

inline __m128i Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Two weights as the int16 pair that pmaddwd multiplies with (first, second).
inline __m128i WeightPair(int32_t first, int32_t second) {
  const uint32_t pair = static_cast<uint16_t>(first) | (static_cast<uint32_t>(static_cast<uint16_t>(second)) << 16);
  return _mm_set1_epi32(static_cast<int32_t>(pair));
}

// Exact 32-bit sums of w0*a + w1*b + w2*c + w3*d for the low and the high four
// elements, then sum / 32768 truncated toward zero, and its low 16 bits.
// Truncation: negative sums get 32767 added before the division. The low 16
// bits of (x >> 15) are bits 15..30 of x, which (x << 1) >> 16 yields
// sign-extended, so the pack never saturates.
inline __m128i WeighFour(__m128i a, __m128i b, __m128i c, __m128i d, __m128i w01, __m128i w23) {
  __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), w01),
                             _mm_madd_epi16(_mm_unpacklo_epi16(c, d), w23));
  __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), w01),
                             _mm_madd_epi16(_mm_unpackhi_epi16(c, d), w23));
  const __m128i roundUp = _mm_set1_epi32(32767);
  const __m128i zero = _mm_setzero_si128();
  lo = _mm_add_epi32(lo, _mm_and_si128(_mm_cmplt_epi32(lo, zero), roundUp));
  hi = _mm_add_epi32(hi, _mm_and_si128(_mm_cmplt_epi32(hi, zero), roundUp));
  lo = _mm_srai_epi32(_mm_slli_epi32(lo, 1), 16);
  hi = _mm_srai_epi32(_mm_slli_epi32(hi, 1), 16);
  return _mm_packs_epi32(lo, hi);
}

inline __m128i HorizontalAt(const int16_t* s, __m128i w01, __m128i w23) {
  return WeighFour(Load(s - 3), Load(s), Load(s + 3), Load(s + 6), w01, w23);
}

inline __m128i VerticalAt(const int16_t* const r[4], int32_t j, __m128i w01, __m128i w23) {
  return WeighFour(Load(r[0] + j), Load(r[1] + j), Load(r[2] + j), Load(r[3] + j), w01, w23);
}

// floor((a + b) / 2) without leaving 16 bits: a + b = 2 (a & b) + (a ^ b).
inline __m128i Mean(__m128i a, __m128i b) {
  return _mm_add_epi16(_mm_and_si128(a, b), _mm_srai_epi16(_mm_xor_si128(a, b), 1));
}

// 4095 at the luma elements of a vector whose first element has component
// index `phase`, 0 elsewhere.
inline __m128i LumaBias(int32_t phase) {
  alignas(16) int16_t v[kLanes];
  for (int32_t i = 0; i < kLanes; ++i) v[i] = (i + phase) % 3 == 0 ? 4095 : 0;
  return _mm_load_si128(reinterpret_cast<const __m128i*>(v));
}

}  // namespace

void InterpolateRowHorizontal_SSE2(const PixelYC* src, PixelYC* dst, int32_t count, const ShiftKernel& kernel) {
  const int32_t n = 3 * count;
  if (n < kLanes || !WeightsFitInt16(kernel)) {
    InterpolateRowHorizontal_C(src, dst, count, kernel);
    return;
  }
  const __m128i w01 = WeightPair(kernel.weight[0], kernel.weight[1]);
  const __m128i w23 = WeightPair(kernel.weight[2], kernel.weight[3]);
  const int16_t* s = Elements(src);
  int16_t* d = Elements(dst);
  int32_t j = 0;
  for (; j + kLanes <= n; j += kLanes) Store(d + j, HorizontalAt(s + j, w01, w23));
  if (j < n) Store(d + n - kLanes, HorizontalAt(s + n - kLanes, w01, w23));
}

void InterpolateRowVertical_SSE2(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                 const ShiftKernel& kernel) {
  const int32_t n = 3 * count;
  if (n < kLanes || !WeightsFitInt16(kernel)) {
    InterpolateRowVertical_C(rows, dst, count, kernel);
    return;
  }
  const __m128i w01 = WeightPair(kernel.weight[0], kernel.weight[1]);
  const __m128i w23 = WeightPair(kernel.weight[2], kernel.weight[3]);
  const int16_t* const r[4] = {Elements(rows[0]), Elements(rows[1]), Elements(rows[2]), Elements(rows[3])};
  int16_t* d = Elements(dst);
  int32_t j = 0;
  for (; j + kLanes <= n; j += kLanes) Store(d + j, VerticalAt(r, j, w01, w23));
  if (j < n) Store(d + n - kLanes, VerticalAt(r, n - kLanes, w01, w23));
}

void CopyRow_SSE2(const PixelYC* src, PixelYC* dst, int32_t count) {
  const int32_t n = 3 * count;
  if (n < kLanes) {
    CopyRow_C(src, dst, count);
    return;
  }
  const int16_t* s = Elements(src);
  int16_t* d = Elements(dst);
  int32_t j = 0;
  for (; j + 4 * kLanes <= n; j += 4 * kLanes) {
    const __m128i v0 = Load(s + j);
    const __m128i v1 = Load(s + j + kLanes);
    const __m128i v2 = Load(s + j + 2 * kLanes);
    const __m128i v3 = Load(s + j + 3 * kLanes);
    Store(d + j, v0);
    Store(d + j + kLanes, v1);
    Store(d + j + 2 * kLanes, v2);
    Store(d + j + 3 * kLanes, v3);
  }
  for (; j + kLanes <= n; j += kLanes) Store(d + j, Load(s + j));
  if (j < n) Store(d + n - kLanes, Load(s + n - kLanes));
}

void AverageRows_SSE2(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count) {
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

// In place, so the overlapping last vector is computed from the original
// values before the loop and stored after it.
void InvertRow_SSE2(PixelYC* row, int32_t count) {
  const int32_t n = 3 * count;
  if (n < kLanes) {
    InvertRow_C(row, count);
    return;
  }
  // Vector k starts at element 8k, whose component index cycles 0, 2, 1.
  const __m128i bias[3] = {LumaBias(0), LumaBias(2), LumaBias(1)};
  int16_t* d = Elements(row);
  const int32_t last = n - kLanes;
  const __m128i lastValue = _mm_sub_epi16(LumaBias(last % 3), Load(d + last));
  int32_t j = 0;
  int32_t k = 0;
  for (; j + kLanes <= n; j += kLanes) {
    Store(d + j, _mm_sub_epi16(bias[k], Load(d + j)));
    k = k == 2 ? 0 : k + 1;
  }
  Store(d + last, lastValue);
}
