// AVX2 row functions. The interpolators are in interpolate_avx2.h, shared
// with their AVX-VNNI variant.
//
// On 32-bit targets this file is built with -mstackrealign: a 32-bit Windows
// host guarantees only 4-byte stack alignment at the entry of these functions.
#include <immintrin.h>

#include "shift/row_kernels.h"
#include "shift/x86/interpolate_avx2.h"
#include "shift/x86/row_kernels_x86.h"

namespace {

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
  InterpolateHorizontal<false>(src, dst, count, kernel);
}

void InterpolateRowVertical_AVX2(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                 const ShiftKernel& kernel) {
  InterpolateVertical<false>(rows, dst, count, kernel);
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
