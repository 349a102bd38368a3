/*
 * Computes the combing measure for 8-bit and 16-bit luma through one template, and HostLumaCombing
 * applies it to the host's interleaved PixelYC frames. HostLumaCombing also rescales host luma to
 * 8-bit codes.
 */
#include "tools/zelvane/combing_measure.h"

#include <algorithm>
#include <cstdlib>

#include "host/host_interface.h"

namespace {

template <typename Sample>
double Combing(const Sample* luma, ptrdiff_t pixelStride, ptrdiff_t rowStride, int32_t width, int32_t height,
               int32_t margin, double numerator, double denominator) {
  // Each measured row needs a row above it, so the window starts at row 1 or later. It also stops
  // before the last row. Example: height 480 and margin 4 give top 4 and bottom min(479, 476) =
  // 476, so rows 4..475 are measured.
  const int32_t top = std::max(1, margin);
  const int32_t bottom = std::min(height - 1, height - margin);
  const int32_t left = std::max(0, margin);
  const int32_t right = std::min(width, width - margin);
  if (bottom <= top || right <= left) return 0.0;
  double sum = 0.0;
  for (int32_t row = top; row < bottom; ++row) {
    const Sample* above = luma + static_cast<ptrdiff_t>(row - 1) * rowStride;
    const Sample* here = above + rowStride;
    const Sample* below = here + rowStride;
    int64_t rowSum = 0;
    for (int32_t x = left; x < right; ++x) {
      const ptrdiff_t i = x * pixelStride;
      // 2·here − above − below is twice the row's distance from its neighbours' mean, which is why
      // the divisor below carries a 2.0.
      rowSum += std::abs(2 * here[i] - above[i] - below[i]);
    }
    sum += static_cast<double>(rowSum);
  }
  // Dividing by the count of measured samples gives a per-sample mean, so margins and frame sizes
  // do not change the scale.
  return sum / (2.0 * (bottom - top) * (right - left)) * numerator / denominator;
}

}  // namespace

double CombingMeasure(const uint8_t* luma, ptrdiff_t pixelStride, ptrdiff_t rowStride, int32_t width, int32_t height,
                      int32_t margin, double numerator, double denominator) {
  return Combing(luma, pixelStride, rowStride, width, height, margin, numerator, denominator);
}

double CombingMeasure(const int16_t* luma, ptrdiff_t pixelStride, ptrdiff_t rowStride, int32_t width, int32_t height,
                      int32_t margin, double numerator, double denominator) {
  return Combing(luma, pixelStride, rowStride, width, height, margin, numerator, denominator);
}

double HostLumaCombing(const int16_t* luma, int32_t width, int32_t height, int32_t margin) {
  // Luma is one int16_t inside each PixelYC. Consecutive pixels' luma therefore lie
  // sizeof(PixelYC)/sizeof(int16_t) samples apart, and a dense row spans that many times width.
  constexpr ptrdiff_t kPixelStride = sizeof(PixelYC) / sizeof(int16_t);
  return CombingMeasure(luma, kPixelStride, kPixelStride * width, width, height, margin, 219.0, 4096.0);
}
