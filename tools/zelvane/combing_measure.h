// The combing measure: how much each row differs from the mean of the rows
// above and below it. Combing between misaligned fields raises it; a smooth
// picture keeps it low. The estimate, its preview and the demo all report it.
#pragma once

#include <cstddef>
#include <cstdint>

// Mean |row − mean of the rows above and below| over the inner part of a luma
// plane, times numerator / denominator (the scale that brings the samples to
// 8-bit codes). Samples of a row lie `pixelStride` apart, rows `rowStride`
// apart; rows and columns within `margin` of an edge are left out, and the
// first and last row always. 0 when nothing is left.
double CombingMeasure(const uint8_t* luma, ptrdiff_t pixelStride, ptrdiff_t rowStride, int32_t width, int32_t height,
                      int32_t margin, double numerator = 1.0, double denominator = 1.0);
double CombingMeasure(const int16_t* luma, ptrdiff_t pixelStride, ptrdiff_t rowStride, int32_t width, int32_t height,
                      int32_t margin, double numerator = 1.0, double denominator = 1.0);

// The measure on the host's luma (black 0, white 4096) of a frame of PixelYC
// pixels with stride `width`, in 8-bit codes (219 from black to white).
double HostLumaCombing(const int16_t* luma, int32_t width, int32_t height, int32_t margin);
