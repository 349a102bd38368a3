#include "tools/zelvane/demo_command/demo_clip.h"

#include <algorithm>
#include <cmath>

namespace {

// Luma 0..1 (black to white), chroma −0.5..0.5.
struct Colour {
  double y;
  double cb;
  double cr;
};

constexpr double kPi = 3.14159265358979323846;

// A soft step: 0 well below 0, 1 well above, rising over about 2 × width.
// Soft enough for the field's two-row sampling to carry it.
double Step(double distance, double width) { return 0.5 * (1.0 + std::tanh(distance / width)); }

void Blend(Colour* colour, const Colour& paint, double alpha) {
  colour->y += (paint.y - colour->y) * alpha;
  colour->cb += (paint.cb - colour->cb) * alpha;
  colour->cr += (paint.cr - colour->cr) * alpha;
}

// The scene at frame position (x, y), frame rows, at time t in frames: a
// gradient, a row of vertical bars, diagonal stripes and three moving discs.
Colour Scene(double x, double y, double t, double width, double height) {
  Colour colour{0.18 + 0.12 * y / height, 0.06, -0.03};

  const double barsTop = height * 0.62;
  const double barsBottom = height * 0.92;
  const double rows = Step(y - barsTop, 1.4) * Step(barsBottom - y, 1.4);
  for (int32_t bar = 0; bar < 12; ++bar) {
    const double left = 24.0 + bar * (width - 48.0) / 12.0 + 1.5 * t;
    const double alpha = rows * Step(x - left, 0.9) * Step(left + 18.0 - x, 0.9);
    Blend(&colour, {bar % 2 == 0 ? 0.92 : 0.7, bar % 3 == 0 ? -0.2 : 0.05, bar % 2 == 0 ? 0.0 : 0.25}, alpha);
  }

  const double stripesLeft = width * 0.55;
  const double stripesBottom = height * 0.5;
  const double panel =
      Step(x - stripesLeft, 1.2) * Step(width - 20.0 - x, 1.2) * Step(y - 20.0, 1.4) * Step(stripesBottom - y, 1.4);
  const double phase = (x * std::cos(kPi / 6) + y * std::sin(kPi / 6) - 2.0 * t) * 2.0 * kPi / 26.0;
  Blend(&colour, {0.5 + 0.35 * std::sin(phase), 0.12, 0.1}, panel);

  struct Disc {
    double x0, y0, radius, speed;
    Colour paint;
  };
  const Disc discs[] = {{0.18, 0.3, 70.0, 4.0, {0.85, -0.1, 0.3}},
                        {0.4, 0.45, 45.0, -3.0, {0.95, 0.25, -0.1}},
                        {0.7, 0.76, 38.0, 2.5, {0.6, -0.3, -0.2}}};
  for (const Disc& disc : discs) {
    const double dx = x - (disc.x0 * width + disc.speed * t);
    const double dy = y - disc.y0 * height;
    Blend(&colour, disc.paint, Step(disc.radius - std::sqrt(dx * dx + dy * dy), 1.5));
  }
  return colour;
}

// 8-bit codes of the scene's values, kept inside 1..254.
uint8_t LumaCode(double value) {
  return static_cast<uint8_t>(std::lround(std::clamp(16.0 + 219.0 * value, 1.0, 254.0)));
}

uint8_t ChromaCode(double value) {
  return static_cast<uint8_t>(std::lround(std::clamp(128.0 + 224.0 * value, 1.0, 254.0)));
}

}  // namespace

Y4mHeader DemoClipHeader(const DemoClipSetup& setup) {
  Y4mHeader header;
  const std::string tags = " W" + std::to_string(setup.width) + " H" + std::to_string(setup.height) +
                           " F30000:1001 It A10:11 C420jpeg XZELVANE=DEMO";
  std::string error;
  ParseY4mTagText(tags, &header, &error);
  return header;
}

std::vector<uint8_t> RenderDemoFrame(const DemoClipSetup& setup, int32_t index) {
  const Y4mHeader header = DemoClipHeader(setup);
  const Y4mFormat& format = header.format;
  const PlaneGeometry chroma = ChromaPlaneGeometry(format);
  const double width = setup.width;
  const double height = setup.height;
  const double t = index;
  // Where a sample of frame row `row` (fractional for chroma) really samples
  // the scene: the bottom field sits right and low by the setup's amounts.
  const auto sceneAt = [&](double x, double row, int32_t field) {
    if (field == 1) {
      x -= setup.bottomRightEighths / 8.0;
      row -= 2.0 * setup.bottomDownEighths / 8.0;
    }
    return Scene(x, row, t, width, height);
  };

  std::vector<uint8_t> planes(Y4mFrameBytes(format));
  uint8_t* luma = planes.data();
  uint8_t* cb = luma + LumaPlaneBytes(format);
  uint8_t* cr = cb + ChromaPlaneBytes(format);
  for (int32_t row = 0; row < setup.height; ++row) {
    for (int32_t x = 0; x < setup.width; ++x) {
      luma[static_cast<size_t>(row) * setup.width + x] = LumaCode(sceneAt(x, row, row & 1).y);
    }
  }
  // Chroma row c serves frame rows f + 4m and f + 4m + 2 of field f = c & 1,
  // m = c / 2, and sits midway between them, midway between its two columns.
  for (int32_t chromaRow = 0; chromaRow < chroma.height; ++chromaRow) {
    const int32_t field = chromaRow & 1;
    const double row = field + 4.0 * (chromaRow / 2) + 1.0;
    for (int32_t column = 0; column < chroma.width; ++column) {
      const Colour colour = sceneAt(2.0 * column + 0.5, row, field);
      const size_t index = static_cast<size_t>(chromaRow) * chroma.width + column;
      cb[index] = ChromaCode(colour.cb);
      cr[index] = ChromaCode(colour.cr);
    }
  }
  return planes;
}
