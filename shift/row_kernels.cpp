/*
 * Holds the portable row kernels, one table of row functions for each level and variant, and the
 * choice of a table for a level. BestRowKernels takes the lower of the cap and the detected level.
 * RowKernelsForLevel prefers the VNNI table where the CPU has VNNI at that level. A level without
 * a table falls back to the scalar one.
 */
#include "shift/row_kernels.h"

#include <cstring>

#if defined(ZELVANE_X86_KERNELS)
#include "shift/x86/row_kernels_x86.h"
#endif

namespace {

// Sum / 32768 truncated toward zero, stored as the low 16 bits.
inline int16_t WeightedToSample(int32_t sum) { return static_cast<int16_t>(sum / 32768); }

// Each channel is weighed on its own. For example, weights {0, 16384, 16384, 0} with b = 100 and c
// = 200 give (1638400 + 3276800) / 32768 = 150.
inline int16_t Weigh(const InterpolationWeights& w, int16_t a, int16_t b, int16_t c, int16_t d) {
  return WeightedToSample(w.weight[0] * a + w.weight[1] * b + w.weight[2] * c + w.weight[3] * d);
}

constexpr RowKernels kScalarRowKernels = {
    CpuLevel::kScalar,
    RowKernelVariant::kPlain,
    InterpolateRowHorizontal_C,
    InterpolateRowVertical_C,
    InterpolateTwoRowsVertical_C,
    CopyRow_C,
    AverageRows_C,
    InvertRow_C,
};

#if defined(ZELVANE_X86_KERNELS)
constexpr RowKernels kSse2RowKernels = {
    CpuLevel::kSse2,
    RowKernelVariant::kPlain,
    InterpolateRowHorizontal_SSE2,
    InterpolateRowVertical_SSE2,
    InterpolateTwoRowsVertical_SSE2,
    CopyRow_C,
    AverageRows_SSE2,
    InvertRow_SSE2,
};
constexpr RowKernels kAvx2RowKernels = {
    CpuLevel::kAvx2,
    RowKernelVariant::kPlain,
    InterpolateRowHorizontal_AVX2,
    InterpolateRowVertical_AVX2,
    InterpolateTwoRowsVertical_AVX2,
    CopyRow_C,
    AverageRows_AVX2,
    InvertRow_AVX2,
};
// The VNNI tables share averaging and inversion with the plain table of their level; only the
// three interpolators differ.
constexpr RowKernels kAvx2VnniRowKernels = {
    CpuLevel::kAvx2,
    RowKernelVariant::kVnni,
    InterpolateRowHorizontal_AVX2VNNI,
    InterpolateRowVertical_AVX2VNNI,
    InterpolateTwoRowsVertical_AVX2VNNI,
    CopyRow_C,
    AverageRows_AVX2,
    InvertRow_AVX2,
};
constexpr RowKernels kAvx512RowKernels = {
    CpuLevel::kAvx512,
    RowKernelVariant::kPlain,
    InterpolateRowHorizontal_AVX512,
    InterpolateRowVertical_AVX512,
    InterpolateTwoRowsVertical_AVX512,
    CopyRow_C,
    AverageRows_AVX512,
    InvertRow_AVX512,
};
constexpr RowKernels kAvx512VnniRowKernels = {
    CpuLevel::kAvx512,
    RowKernelVariant::kVnni,
    InterpolateRowHorizontal_AVX512VNNI,
    InterpolateRowVertical_AVX512VNNI,
    InterpolateTwoRowsVertical_AVX512VNNI,
    CopyRow_C,
    AverageRows_AVX512,
    InvertRow_AVX512,
};
#endif

}  // namespace

PixelYC InterpolatePixel(const PixelYC& p0, const PixelYC& p1, const PixelYC& p2, const PixelYC& p3,
                         const InterpolationWeights& weights) {
  return PixelYC{Weigh(weights, p0.y, p1.y, p2.y, p3.y), Weigh(weights, p0.cb, p1.cb, p2.cb, p3.cb),
                 Weigh(weights, p0.cr, p1.cr, p2.cr, p3.cr)};
}

// Reads src[-1] through src[count + 1], so one pixel before the run and two after it must be
// readable; dst[0] weighs src[-1] .. src[2].
void InterpolateRowHorizontal_C(const PixelYC* src, PixelYC* dst, int32_t count, const InterpolationWeights& weights) {
  for (int32_t x = 0; x < count; ++x) dst[x] = InterpolatePixel(src[x - 1], src[x], src[x + 1], src[x + 2], weights);
}

void InterpolateRowVertical_C(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                              const InterpolationWeights& weights) {
  for (int32_t x = 0; x < count; ++x) {
    dst[x] = InterpolatePixel(rows[0][x], rows[1][x], rows[2][x], rows[3][x], weights);
  }
}

// The second row's taps are rows[1..4], the first row's taps moved down by one.
void InterpolateTwoRowsVertical_C(const PixelYC* const rows[5], PixelYC* const dst[2], int32_t count,
                                  const InterpolationWeights& weights) {
  InterpolateRowVertical_C(rows, dst[0], count, weights);
  InterpolateRowVertical_C(rows + 1, dst[1], count, weights);
}

void CopyRow_C(const PixelYC* src, PixelYC* dst, int32_t count) {
  if (count > 0) std::memcpy(dst, src, static_cast<size_t>(count) * sizeof(PixelYC));
}

// The sum is formed in int, so two 16-bit samples cannot overflow; for example, (100 + 101) >> 1 =
// 100.
void AverageRows_C(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count) {
  for (int32_t x = 0; x < count; ++x) {
    dst[x] = PixelYC{static_cast<int16_t>((above[x].y + below[x].y) >> 1),
                     static_cast<int16_t>((above[x].cb + below[x].cb) >> 1),
                     static_cast<int16_t>((above[x].cr + below[x].cr) >> 1)};
  }
}

// Luma is mirrored about 4095 and chroma is negated, so inverting twice restores the pixel; for
// example, y 1000 becomes 3095.
void InvertRow_C(PixelYC* row, int32_t count) {
  for (int32_t x = 0; x < count; ++x) {
    row[x] = PixelYC{static_cast<int16_t>(4095 - row[x].y), static_cast<int16_t>(-row[x].cb),
                     static_cast<int16_t>(-row[x].cr)};
  }
}

// Null for VNNI at kScalar or kSse2, and for every level but kScalar when ZELVANE_X86_KERNELS is
// undefined.
const RowKernels* RowKernelsVariant(CpuLevel level, RowKernelVariant variant) {
  const bool vnni = variant == RowKernelVariant::kVnni;
  switch (level) {
    case CpuLevel::kScalar:
      return vnni ? nullptr : &kScalarRowKernels;
#if defined(ZELVANE_X86_KERNELS)
    case CpuLevel::kSse2:
      return vnni ? nullptr : &kSse2RowKernels;
    case CpuLevel::kAvx2:
      return vnni ? &kAvx2VnniRowKernels : &kAvx2RowKernels;
    case CpuLevel::kAvx512:
      return vnni ? &kAvx512VnniRowKernels : &kAvx512RowKernels;
#endif
    default:
      return nullptr;
  }
}

// The plain table it falls back to may still be null.
const RowKernels* RowKernelsForLevel(CpuLevel level) {
  const RowKernels* vnni = RowKernelsVariant(level, RowKernelVariant::kVnni);
  if (vnni != nullptr && CpuHasVnniAt(level)) return vnni;
  return RowKernelsVariant(level, RowKernelVariant::kPlain);
}

// The cap is compared by enum value. For example, cap kSse2 on a kAvx512 CPU picks the SSE2 table,
// and a null table yields the scalar one.
const RowKernels& BestRowKernels(CpuLevel cap) {
  const CpuLevel detected = DetectedCpuLevel();
  const CpuLevel level = static_cast<int32_t>(cap) < static_cast<int32_t>(detected) ? cap : detected;
  const RowKernels* table = RowKernelsForLevel(level);
  return table != nullptr ? *table : kScalarRowKernels;
}
