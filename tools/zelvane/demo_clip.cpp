/*
 * Renders a synthetic interlaced clip whose bottom field samples the scene at a displaced
 * position, corrects it with RunFilterCommand and prints the combing of the input and output.
 * RunDemoCommand fixes the order: it creates the directory, writes the input clip frame by frame
 * through RenderDemoFrame, filters it with DemoCorrection's shifts plus a preview, then re-reads
 * both files with ReadLumaPlanes and averages the per-frame measures with Mean. DemoClipHeader is
 * rebuilt from the setup wherever a format is needed, so the renderer, the writer and the plane
 * offsets all agree on sizes.
 */
#include "tools/zelvane/demo_clip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "plugin/settings.h"
#include "tools/zelvane/stream_filter.h"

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

// Linear interpolation towards paint: alpha 0 leaves the colour as it is, and alpha 1 replaces it.
// Later calls paint over earlier ones, so the order of the calls in Scene sets the layering.
void Blend(Colour* colour, const Colour& paint, double alpha) {
  colour->y += (paint.y - colour->y) * alpha;
  colour->cb += (paint.cb - colour->cb) * alpha;
  colour->cr += (paint.cr - colour->cr) * alpha;
}

// The scene at frame position (x, y), frame rows, at time t in frames: a
// gradient, a row of vertical bars, diagonal stripes and three moving discs.
Colour Scene(double x, double y, double t, double width, double height) {
  // The base is a luma gradient rising by 0.12 from top to bottom, under a fixed tint.
  Colour colour{0.18 + 0.12 * y / height, 0.06, -0.03};

  const double barsTop = height * 0.62;
  const double barsBottom = height * 0.92;
  // The product of two opposed steps is near 1 only between barsTop and barsBottom, which confines
  // the bars to that band.
  const double rows = Step(y - barsTop, 1.4) * Step(barsBottom - y, 1.4);
  for (int32_t bar = 0; bar < 12; ++bar) {
    // The 12 bars are spaced evenly over width − 48, starting 24 pixels in. Each bar is 18 pixels
    // wide and drifts right by 1.5 pixels per frame.
    const double left = 24.0 + bar * (width - 48.0) / 12.0 + 1.5 * t;
    const double alpha = rows * Step(x - left, 0.9) * Step(left + 18.0 - x, 0.9);
    Blend(&colour, {bar % 2 == 0 ? 0.92 : 0.7, bar % 3 == 0 ? -0.2 : 0.05, bar % 2 == 0 ? 0.0 : 0.25}, alpha);
  }

  const double stripesLeft = width * 0.55;
  const double stripesBottom = height * 0.5;
  const double panel = Step(x - stripesLeft, 1.2) * Step(width - 20.0 - x, 1.2) * Step(y - 20.0, 1.4) *
                       Step(stripesBottom - y, 1.4);
  // The stripes vary along the direction at 30° (cos and sin of π/6) with a period of 26 pixels.
  // They move 2 pixels per frame along that direction.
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
    // Each disc moves only horizontally, at speed pixels per frame from x0 × width. Its rim is
    // softened by Step with width 1.5.
    const double dx = x - (disc.x0 * width + disc.speed * t);
    const double dy = y - disc.y0 * height;
    Blend(&colour, disc.paint, Step(disc.radius - std::sqrt(dx * dx + dy * dy), 1.5));
  }
  return colour;
}

// 8-bit codes of the scene's values, kept inside 1..254.
uint8_t LumaCode(double value) {
  // Example: luma 0 gives code 16 and luma 1 gives 235. Anything beyond that range stops at 1 or
  // 254.
  return static_cast<uint8_t>(std::lround(std::clamp(16.0 + 219.0 * value, 1.0, 254.0)));
}

uint8_t ChromaCode(double value) {
  // Example: chroma 0 gives 128, and ±0.5 give 240 and 16.
  return static_cast<uint8_t>(std::lround(std::clamp(128.0 + 224.0 * value, 1.0, 254.0)));
}

// Appends one measure per frame. Reaching the end of the stream counts as success, while any other
// non-frame result returns false with the reader's error. Once the file has opened, it is closed
// on every path.
bool ReadLumaPlanes(const std::string& path, std::vector<double>* measures, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot open " + path;
    return false;
  }
  Y4mHeader header;
  Y4mFrame frame;
  bool ok = ReadY4mHeader(file, &header, error);
  // ok also guards the first pass, so a header that fails to read skips every frame.
  for (int64_t index = 0; ok; ++index) {
    const FrameReadResult read = ReadY4mFrame(file, header, index, &frame, error);
    if (read != FrameReadResult::kFrame) {
      ok = read == FrameReadResult::kEndOfStream;
      break;
    }
    measures->push_back(CombingMeasure(frame.data.data(), header.format.width, header.format.height));
  }
  std::fclose(file);
  return ok;
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double value : values) sum += value;
  // Empty input gives 0 instead of dividing by zero.
  return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

int DemoFailure(const std::string& message) {
  std::fprintf(stderr, "zelvane demo: %s\n", message.c_str());
  return 1;
}

}  // namespace

Y4mHeader DemoClipHeader(const DemoClipSetup& setup) {
  Y4mHeader header;
  // Per the Y4M header format, these tags give 30000/1001 frames per second, interlacing with the
  // top field first, a 10:11 pixel aspect and 4:2:0 chroma.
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

  // Y, Cb and Cr lie back to back in one buffer, so the chroma planes start at offsets taken from
  // the same format.
  std::vector<uint8_t> planes(Y4mFrameBytes(format));
  uint8_t* luma = planes.data();
  uint8_t* cb = luma + LumaPlaneBytes(format);
  uint8_t* cr = cb + ChromaPlaneBytes(format);
  for (int32_t row = 0; row < setup.height; ++row) {
    for (int32_t x = 0; x < setup.width; ++x) {
      // The row's parity chooses the field: odd frame rows belong to the bottom field.
      luma[static_cast<size_t>(row) * setup.width + x] = LumaCode(sceneAt(x, row, row & 1).y);
    }
  }
  // Chroma row c serves frame rows f + 4m and f + 4m + 2 of field f = c & 1,
  // m = c / 2, and sits midway between them, midway between its two columns.
  for (int32_t chromaRow = 0; chromaRow < chroma.height; ++chromaRow) {
    const int32_t field = chromaRow & 1;
    // Example: chroma row 3 has field 1 and m = 1, giving row 1 + 4 + 1 = 6. That is midway
    // between frame rows 5 and 7, which it serves.
    const double row = field + 4.0 * (chromaRow / 2) + 1.0;
    for (int32_t column = 0; column < chroma.width; ++column) {
      // Chroma column c covers luma columns 2c and 2c + 1, so 2c + 0.5 is their midpoint.
      const Colour colour = sceneAt(2.0 * column + 0.5, row, field);
      const size_t index = static_cast<size_t>(chromaRow) * chroma.width + column;
      cb[index] = ChromaCode(colour.cb);
      cr[index] = ChromaCode(colour.cr);
    }
  }
  return planes;
}

ToolOptions DemoCorrection(const DemoClipSetup& setup) {
  ToolOptions options;
  // Negating the misalignment, in the same eighths the setup uses, moves the bottom field back
  // onto the top field's picture.
  options.shifts[kTrackBottomHorizontal] = -setup.bottomRightEighths;
  options.shifts[kTrackBottomVertical] = -setup.bottomDownEighths;
  options.fillEdges = true;
  options.quiet = true;
  return options;
}

// Spells the shifts as the option text a user would type, skipping zero shifts. With no shifts and
// no fillEdges the result is empty.
std::string DescribeShiftOptions(const ToolOptions& options) {
  std::string text;
  const struct {
    const char* name;
    TrackBar track;
  } kNames[] = {{"--top-h", kTrackTopHorizontal},
                {"--top-v", kTrackTopVertical},
                {"--bottom-h", kTrackBottomHorizontal},
                {"--bottom-v", kTrackBottomVertical}};
  for (const auto& name : kNames) {
    if (options.shifts[name.track] == 0) continue;
    text += std::string(text.empty() ? "" : " ") + name.name + " " + std::to_string(options.shifts[name.track]);
  }
  if (options.fillEdges) text += " --fill-edges";
  return text;
}

// Only interior rows 1..height − 2 count, across every column. Fewer than three rows leave no
// interior row, so the result is 0.
double CombingMeasure(const uint8_t* luma, int32_t width, int32_t height) {
  if (height < 3 || width < 1) return 0.0;
  int64_t sum = 0;
  for (int32_t row = 1; row + 1 < height; ++row) {
    const uint8_t* above = luma + static_cast<size_t>(row - 1) * width;
    const uint8_t* here = above + width;
    const uint8_t* below = here + width;
    for (int32_t x = 0; x < width; ++x) sum += std::abs(2 * here[x] - above[x] - below[x]);
  }
  return static_cast<double>(sum) / (2.0 * width * (height - 2));
}

int RunDemoCommand(const ToolOptions& options) {
  const DemoClipSetup setup;
  const std::filesystem::path directory = options.demoDirectory;
  std::error_code status;
  // create_directories reports failure through status instead of throwing. An existing directory
  // is not an error.
  std::filesystem::create_directories(directory, status);
  if (status) return DemoFailure("cannot create the directory '" + directory.string() + "': " + status.message());
  const std::string inputPath = (directory / "input.y4m").string();
  const std::string outputPath = (directory / "output.y4m").string();
  const std::string previewPath = (directory / "before-after.png").string();

  const Y4mHeader header = DemoClipHeader(setup);
  std::string error;
  std::FILE* input = std::fopen(inputPath.c_str(), "wb");
  if (input == nullptr) return DemoFailure("cannot create " + inputPath);
  bool ok = WriteY4mHeader(input, header, &error);
  Y4mFrame frame;
  for (int32_t index = 0; ok && index < setup.frames; ++index) {
    frame.data = RenderDemoFrame(setup, index);
    ok = WriteY4mFrame(input, frame, &error);
  }
  // A close failure is recorded only when writing had succeeded, so an earlier, more specific
  // error is kept.
  if (std::fclose(input) != 0 && ok) {
    ok = false;
    error = "cannot write " + inputPath;
  }
  if (!ok) return DemoFailure(error);

  ToolOptions correction = DemoCorrection(setup);
  correction.preview.enabled = true;
  // The preview shows the middle frame: 10 frames give frame 5.
  correction.preview.frame = setup.frames / 2;
  correction.preview.path = previewPath;
  correction.preview.zoom = 2;
  correction.input = inputPath;
  correction.output = outputPath;
  // A non-zero status from the filter is returned unchanged, without a demo message.
  if (const int status = RunFilterCommand(correction); status != 0) return status;

  std::vector<double> before;
  std::vector<double> after;
  // The output is read only if reading the input succeeded, and error holds the text of whichever
  // read failed.
  if (!ReadLumaPlanes(inputPath, &before, &error) || !ReadLumaPlanes(outputPath, &after, &error)) {
    return DemoFailure(error);
  }
  std::printf(
      "zelvane demo: a %dx%d interlaced clip, %d frames, 8-bit 4:2:0, whose bottom field sits %d/8 pixel right\n"
      "and %d/8 field line low, corrected with the settings\n"
      "  %s\n"
      "combing (mean |row - mean of its neighbours|, 8-bit luma): before %.2f, after %.2f\n"
      "wrote %s, %s and %s (frame %lld, input left, output right, zoom %d)\n",
      setup.width, setup.height, setup.frames, setup.bottomRightEighths, setup.bottomDownEighths,
      DescribeShiftOptions(correction).c_str(), Mean(before), Mean(after), inputPath.c_str(), outputPath.c_str(),
      previewPath.c_str(), static_cast<long long>(correction.preview.frame), correction.preview.zoom);
  return 0;
}
