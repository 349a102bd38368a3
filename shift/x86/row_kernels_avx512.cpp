// AVX-512 (F and BW) row functions. The interpolators are in
// interpolate_avx512.h, shared with their AVX-512 VNNI variant.
//
// On 32-bit targets this file is built with -mstackrealign, as the AVX2 one.
#include <immintrin.h>

#include "shift/row_kernels.h"
#include "shift/x86/interpolate_avx512.h"
#include "shift/x86/row_kernels_x86.h"

namespace {

inline __m512i Mean(__m512i a, __m512i b) {
  return _mm512_add_epi16(_mm512_and_si512(a, b), _mm512_srai_epi16(_mm512_xor_si512(a, b), 1));
}

inline __m512i LumaBias(int32_t phase) {
  alignas(64) int16_t v[kLanes];
  for (int32_t i = 0; i < kLanes; ++i) v[i] = (i + phase) % 3 == 0 ? 4095 : 0;
  return _mm512_load_si512(v);
}

}  // namespace

void InterpolateRowHorizontal_AVX512(const PixelYC* src, PixelYC* dst, int32_t count, const ShiftKernel& kernel) {
  InterpolateHorizontal<false>(src, dst, count, kernel);
}

void InterpolateRowVertical_AVX512(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                   const ShiftKernel& kernel) {
  InterpolateVertical<false>(rows, dst, count, kernel);
}

void CopyRow_AVX512(const PixelYC* src, PixelYC* dst, int32_t count) {
  const int32_t n = 3 * count;
  if (n < kLanes) {
    CopyRow_AVX2(src, dst, count);
    return;
  }
  const int16_t* s = Elements(src);
  int16_t* d = Elements(dst);
  int32_t j = 0;
  for (; j + 2 * kLanes <= n; j += 2 * kLanes) {
    const __m512i v0 = _mm512_loadu_si512(s + j);
    const __m512i v1 = _mm512_loadu_si512(s + j + kLanes);
    Store(d + j, v0);
    Store(d + j + kLanes, v1);
  }
  for (; j + kLanes <= n; j += kLanes) Store(d + j, _mm512_loadu_si512(s + j));
  if (j < n) Store(d + n - kLanes, _mm512_loadu_si512(s + n - kLanes));
}

void AverageRows_AVX512(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count) {
  const int32_t n = 3 * count;
  if (n < kLanes) {
    AverageRows_AVX2(above, below, dst, count);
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
void InvertRow_AVX512(PixelYC* row, int32_t count) {
  const int32_t n = 3 * count;
  if (n < kLanes) {
    InvertRow_AVX2(row, count);
    return;
  }
  // Vector k starts at element 32k, whose component index cycles 0, 2, 1.
  const __m512i bias[3] = {LumaBias(0), LumaBias(2), LumaBias(1)};
  int16_t* d = Elements(row);
  const int32_t last = n - kLanes;
  const __m512i lastValue = _mm512_sub_epi16(LumaBias(last % 3), Load(d + last));
  int32_t j = 0;
  int32_t k = 0;
  for (; j + kLanes <= n; j += kLanes) {
    Store(d + j, _mm512_sub_epi16(bias[k], Load(d + j)));
    k = k == 2 ? 0 : k + 1;
  }
  Store(d + last, lastValue);
}
