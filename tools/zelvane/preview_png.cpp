#include "tools/zelvane/preview_png.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

uint8_t ToByte(double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); }

void HostPixelToRgb(const PixelYC& pixel, uint8_t* rgb) {
  const double luma = pixel.y / 4096.0;
  const double blue = pixel.cb / 4096.0;
  const double red = pixel.cr / 4096.0;
  rgb[0] = ToByte(luma + 1.402 * red);
  rgb[1] = ToByte(luma - 0.344136 * blue - 0.714136 * red);
  rgb[2] = ToByte(luma + 1.772 * blue);
}

}  // namespace

bool WritePreviewPng(std::FILE* file, const std::string& path, const PixelYC* before, const PixelYC* after,
                     int32_t width, const PixelRect& region, int32_t zoom, std::string* error) {
  const int64_t panelWidth = int64_t{region.right - region.left} * zoom;
  const int64_t panelHeight = int64_t{region.bottom - region.top} * zoom;
  const int64_t imageWidth = 2 * panelWidth + kPreviewGap;
  if (imageWidth * panelHeight > kMaxPreviewPixels) {
    *error = "--preview: a " + std::to_string(imageWidth) + "x" + std::to_string(panelHeight) +
             " image is too large; use a smaller --preview-zoom or --region";
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(imageWidth) * 3;
  std::vector<uint8_t> image(rowBytes * static_cast<size_t>(panelHeight), 0x80);
  const PixelYC* const panels[2] = {before, after};
  for (int64_t y = 0; y < panelHeight; ++y) {
    const int64_t sourceRow = region.top + y / zoom;
    uint8_t* row = image.data() + static_cast<size_t>(y) * rowBytes;
    for (int32_t panel = 0; panel < 2; ++panel) {
      const PixelYC* source = panels[panel] + sourceRow * width;
      uint8_t* out = row + static_cast<size_t>(panel * (panelWidth + kPreviewGap)) * 3;
      for (int64_t x = 0; x < panelWidth; ++x) HostPixelToRgb(source[region.left + x / zoom], out + 3 * x);
    }
  }

  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(imageWidth);
  png.height = static_cast<png_uint_32>(panelHeight);
  png.format = PNG_FORMAT_RGB;
  if (png_image_write_to_stdio(&png, file, 0, image.data(), static_cast<png_int_32>(rowBytes), nullptr) == 0) {
    *error = "--preview: cannot write " + path + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  if (std::fflush(file) != 0) {
    *error = "--preview: cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}
