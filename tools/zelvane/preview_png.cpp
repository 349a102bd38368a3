/*
 * Renders a region of two host frames side by side as one RGB PNG, each panel enlarged by pixel
 * repetition, optionally under a dark strip labelling them. Host pixels are converted to RGB one
 * at a time, and labels are drawn from a small built-in font. The finished buffer goes to libpng's
 * simplified write API on the given stream.
 */
#include "tools/zelvane/preview_png.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Clamping to [0, 1] before scaling makes out-of-range colours saturate at 0 or 255; for example,
// 0.5 becomes lround(127.5) = 128.
uint8_t ToByte(double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0)); }

void HostPixelToRgb(const PixelYC& pixel, uint8_t* rgb) {
  // Host values are fixed point with 4096 as 1.0, so y 4096 with cb = cr = 0 gives white (255,
  // 255, 255); the coefficients are the full-range BT.601 YCbCr-to-RGB ones.
  const double luma = pixel.y / 4096.0;
  const double blue = pixel.cb / 4096.0;
  const double red = pixel.cr / 4096.0;
  rgb[0] = ToByte(luma + 1.402 * red);
  rgb[1] = ToByte(luma - 0.344136 * blue - 0.714136 * red);
  rgb[2] = ToByte(luma + 1.772 * blue);
}

// Glyphs 5 pixels wide and 7 high, one row per byte, the leftmost pixel in
// bit 4: only the letters of the two labels.
struct Glyph {
  char letter;
  uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'a', {0x00, 0x00, 0x0e, 0x01, 0x0f, 0x11, 0x0f}}, {'b', {0x10, 0x10, 0x1e, 0x11, 0x11, 0x11, 0x1e}},
    {'e', {0x00, 0x00, 0x0e, 0x11, 0x1f, 0x10, 0x0e}}, {'f', {0x06, 0x08, 0x1e, 0x08, 0x08, 0x08, 0x08}},
    {'o', {0x00, 0x00, 0x0e, 0x11, 0x11, 0x11, 0x0e}}, {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'t', {0x08, 0x08, 0x1e, 0x08, 0x08, 0x09, 0x06}},
};
// Each font pixel becomes a 2x2 block, so a glyph covers 10x14 pixels and letters advance 12,
// leaving one scaled column of space.
constexpr int32_t kGlyphScale = 2;
constexpr int32_t kGlyphAdvance = 6 * kGlyphScale;

// Writes `text` in white at (left, top) of an RGB image `rowBytes` wide.
void DrawLabel(std::vector<uint8_t>* image, size_t rowBytes, int64_t left, int64_t top, const char* text) {
  for (int64_t i = 0; text[i] != '\0'; ++i) {
    const Glyph* glyph = nullptr;
    for (const Glyph& known : kGlyphs) {
      if (known.letter == text[i]) glyph = &known;
    }
    // A letter without a glyph, such as a space, draws nothing but still takes its advance, since
    // the column is computed from i.
    if (glyph == nullptr) continue;
    for (int32_t y = 0; y < 7 * kGlyphScale; ++y) {
      for (int32_t x = 0; x < 5 * kGlyphScale; ++x) {
        // The font pixel is bit 4 − x/scale of the row byte; for example, x = 0 and 1 both read
        // bit 4, the leftmost.
        if ((glyph->rows[y / kGlyphScale] >> (4 - x / kGlyphScale) & 1) == 0) continue;
        const int64_t column = left + i * kGlyphAdvance + x;
        // Columns beyond either side are clipped; rows are not, so top + 14 must stay within the
        // image.
        if (column < 0 || static_cast<size_t>(column) * 3 + 3 > rowBytes) continue;
        uint8_t* pixel = image->data() + static_cast<size_t>(top + y) * rowBytes + static_cast<size_t>(column) * 3;
        pixel[0] = pixel[1] = pixel[2] = 0xff;
      }
    }
  }
}

bool WritePanels(std::FILE* file, const std::string& path, const PixelYC* before, const PixelYC* after, int32_t width,
                 const PixelRect& region, int32_t zoom, bool labelled, std::string* error) {
  // Sizes are in 64 bits so width × zoom cannot overflow; for example, a 100-pixel-wide region at
  // zoom 4 gives 400-pixel panels and an image 800 + kPreviewGap wide.
  const int64_t panelWidth = int64_t{region.right - region.left} * zoom;
  const int64_t panelHeight = int64_t{region.bottom - region.top} * zoom;
  const int64_t imageWidth = 2 * panelWidth + kPreviewGap;
  const int64_t top = labelled ? kPreviewLabelHeight : 0;
  const int64_t imageHeight = top + panelHeight;
  // Checked before allocating, so an oversized request fails with a message instead of a huge
  // buffer.
  if (imageWidth * imageHeight > kMaxPreviewPixels) {
    *error = "--preview: a " + std::to_string(imageWidth) + "x" + std::to_string(imageHeight) +
             " image is too large; use a smaller --preview-zoom or --region";
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(imageWidth) * 3;
  // Mid grey is the background, and it stays visible in the gap between the panels.
  std::vector<uint8_t> image(rowBytes * static_cast<size_t>(imageHeight), 0x80);
  if (labelled) {
    std::fill(image.begin(), image.begin() + static_cast<ptrdiff_t>(rowBytes * static_cast<size_t>(top)), 0x30);
    // The label is centred vertically in the strip, and "after" starts 4 pixels into the right
    // panel.
    const int64_t labelTop = (kPreviewLabelHeight - 7 * kGlyphScale) / 2;
    DrawLabel(&image, rowBytes, 4, labelTop, "before");
    DrawLabel(&image, rowBytes, panelWidth + kPreviewGap + 4, labelTop, "after");
  }
  const PixelYC* const panels[2] = {before, after};
  for (int64_t y = 0; y < panelHeight; ++y) {
    // Integer division repeats each source row, and below each source column, zoom times.
    const int64_t sourceRow = region.top + y / zoom;
    uint8_t* row = image.data() + static_cast<size_t>(top + y) * rowBytes;
    for (int32_t panel = 0; panel < 2; ++panel) {
      const PixelYC* source = panels[panel] + sourceRow * width;
      uint8_t* out = row + static_cast<size_t>(panel * (panelWidth + kPreviewGap)) * 3;
      for (int64_t x = 0; x < panelWidth; ++x) HostPixelToRgb(source[region.left + x / zoom], out + 3 * x);
    }
  }

  png_image png;
  // The simplified API wants a zeroed png_image with its version set.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(imageWidth);
  png.height = static_cast<png_uint_32>(imageHeight);
  png.format = PNG_FORMAT_RGB;
  // A zero return means failure with the reason in png.message, and png_image_free releases what
  // libpng still holds.
  if (png_image_write_to_stdio(&png, file, 0, image.data(), static_cast<png_int_32>(rowBytes), nullptr) == 0) {
    *error = "--preview: cannot write " + path + ": " + png.message;
    png_image_free(&png);
    return false;
  }
  // Flushing surfaces write errors that the buffered stream would otherwise hold until it is
  // closed.
  if (std::fflush(file) != 0) {
    *error = "--preview: cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

// Both entry points share WritePanels and differ only in the label strip.
bool WritePreviewPng(std::FILE* file, const std::string& path, const PixelYC* before, const PixelYC* after,
                     int32_t width, const PixelRect& region, int32_t zoom, std::string* error) {
  return WritePanels(file, path, before, after, width, region, zoom, false, error);
}

bool WriteLabelledPreviewPng(std::FILE* file, const std::string& path, const PixelYC* before, const PixelYC* after,
                             int32_t width, const PixelRect& region, int32_t zoom, std::string* error) {
  return WritePanels(file, path, before, after, width, region, zoom, true, error);
}
