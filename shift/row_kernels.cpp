#include "shift/row_kernels.h"

namespace {

// Sum / 32768 truncated toward zero, stored as the low 16 bits.
inline int16_t WeightedToSample(int32_t sum) { return static_cast<int16_t>(sum / 32768); }

inline int16_t Weigh(const ShiftKernel& k, int16_t a, int16_t b, int16_t c, int16_t d) {
  return WeightedToSample(k.weight[0] * a + k.weight[1] * b + k.weight[2] * c + k.weight[3] * d);
}

constexpr RowKernels kScalarRowKernels = {
    InterpolateRowHorizontal_C,
    InterpolateRowVertical_C,
    AverageRows_C,
    InvertRow_C,
};

}  // namespace

PixelYC InterpolatePixel(const PixelYC& p0, const PixelYC& p1, const PixelYC& p2, const PixelYC& p3,
                         const ShiftKernel& kernel) {
  return PixelYC{Weigh(kernel, p0.y, p1.y, p2.y, p3.y), Weigh(kernel, p0.cb, p1.cb, p2.cb, p3.cb),
                 Weigh(kernel, p0.cr, p1.cr, p2.cr, p3.cr)};
}

void InterpolateRowHorizontal_C(const PixelYC* src, PixelYC* dst, int32_t count, const ShiftKernel& kernel) {
  for (int32_t x = 0; x < count; ++x) dst[x] = InterpolatePixel(src[x - 1], src[x], src[x + 1], src[x + 2], kernel);
}

void InterpolateRowVertical_C(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                              const ShiftKernel& kernel) {
  for (int32_t x = 0; x < count; ++x) dst[x] = InterpolatePixel(rows[0][x], rows[1][x], rows[2][x], rows[3][x], kernel);
}

void AverageRows_C(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count) {
  for (int32_t x = 0; x < count; ++x) {
    dst[x] = PixelYC{static_cast<int16_t>((above[x].y + below[x].y) >> 1),
                     static_cast<int16_t>((above[x].cb + below[x].cb) >> 1),
                     static_cast<int16_t>((above[x].cr + below[x].cr) >> 1)};
  }
}

void InvertRow_C(PixelYC* row, int32_t count) {
  for (int32_t x = 0; x < count; ++x) {
    row[x] = PixelYC{static_cast<int16_t>(4095 - row[x].y), static_cast<int16_t>(-row[x].cb),
                     static_cast<int16_t>(-row[x].cr)};
  }
}

const RowKernels& ActiveRowKernels() { return kScalarRowKernels; }
