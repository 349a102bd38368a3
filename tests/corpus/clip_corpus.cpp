/*
 * Renders test clips as Y4M files from a periodic greyscale picture, either synthesized from
 * noise, shapes and bands or built from a PNG photograph. For each frame row RenderFrame gets the
 * field's instant and scene from FieldInstant and SceneNumber, samples the picture through
 * CameraAt at points (SceneAt) or over sensor cells (IntegratedSceneRow), lets OverlayAt replace
 * samples, then adds noise and stores luma codes; chroma is a fixed gradient. Pictures live in
 * globals behind one mutex: SetCorpusPhotographs sets the paths, which PhotographPicture then
 * loads once each. FullCorpus and PhotographCorpus build the case lists, and ParseEstimateJson
 * reads an estimate back.
 */
#include "tests/corpus/clip_corpus.h"

#include <png.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <sstream>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Every raster index wraps through & kMask, which equals a modulo only when kCorpusPictureSize is
// a power of two; on two's complement integers it also wraps negatives, so with a size of 1024, -1
// & kMask is 1023.
constexpr int32_t kMask = kCorpusPictureSize - 1;

struct Picture {
  // Row-major: the sample at (x, y) is values[y * kCorpusPictureSize + x].
  std::vector<float> values;  // kCorpusPictureSize², periodic
  // Set true only by LoadPhotograph.
  bool fromPhotograph = false;
};

// Guards gPhotographPaths, gSynthetic and gPhotographs; PhotographPicture and ThePicture take it
// for every read or write of them.
std::mutex gPictureMutex;
std::vector<std::string> gPhotographPaths;
Picture* gSynthetic = nullptr;
// Kept the same length as gPhotographPaths by PhotographPicture, which reassigns it whenever the
// lengths differ.
std::vector<Picture*> gPhotographs;  // null where a photograph did not load

// Periodic box blur of radius r along rows, then along columns.
void BoxBlur(std::vector<float>* values, int32_t radius) {
  const int32_t n = kCorpusPictureSize;
  // One row or column of results, written back only after the whole line is computed: writing in
  // place would corrupt the later reads of at(j - radius) and the wrapped reads of at(j + radius +
  // 1) near the line's end, which fetch its start.
  std::vector<float> line(n);
  const float scale = 1.0f / static_cast<float>(2 * radius + 1);
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < n; ++i) {
      // Pass 0 walks row i, pass 1 walks column i; j is wrapped, so the window may run from
      // -radius to n + radius.
      const auto at = [&](int32_t j) -> float& {
        return pass == 0 ? (*values)[static_cast<size_t>(i) * n + (j & kMask)]
                         : (*values)[static_cast<size_t>(j & kMask) * n + i];
      };
      // Accumulated in double, since the window sum is updated by adding and subtracting n times
      // per line and float would drift.
      double sum = 0.0;
      // The window for j = 0: elements -radius .. radius, i.e. 2 radius + 1 of them, matching
      // scale.
      for (int32_t j = -radius; j <= radius; ++j) sum += at(j);
      for (int32_t j = 0; j < n; ++j) {
        line[j] = static_cast<float>(sum) * scale;
        // Slides the window one step: with radius 1, the window of j = 0 covers -1, 0, 1, and this
        // adds element 2 and drops element -1 for j = 1.
        sum += at(j + radius + 1) - at(j - radius);
      }
      for (int32_t j = 0; j < n; ++j) at(j) = line[j];
    }
  }
}

void GaussianLikeBlur(std::vector<float>* values, int32_t radius) {
  // Three box passes in succession approximate a Gaussian of the same overall reach.
  for (int32_t i = 0; i < 3; ++i) BoxBlur(values, radius);
}

void Normalize(std::vector<float>* values, float low, float high) {
  // Maps the smallest value to low and the largest to high linearly.
  const auto [minimum, maximum] = std::minmax_element(values->begin(), values->end());
  const float from = *minimum;
  // The floor keeps the division finite on a flat input, which then maps entirely to low.
  const float span = std::max(*maximum - from, 1e-6f);
  for (float& value : *values) value = low + (high - low) * (value - from) / span;
}

// Octaves of smoothed noise, soft-edged rectangles and discs (corners),
// and a few long smooth bands (edges without corners).
Picture SynthesizePicture() {
  const int32_t n = kCorpusPictureSize;
  const size_t count = static_cast<size_t>(n) * n;
  // A fixed seed: every call draws the same random sequence, so the synthetic picture is the same
  // on each run of a build.
  std::mt19937 random(20261215);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::vector<float> picture(count, 0.0f);
  // Each octave is white noise blurred at its radius, scaled to -1..1 and added with its weight;
  // wider radii give coarser features and carry more weight.
  const struct {
    int32_t radius;
    float weight;
  } octaves[] = {{1, 0.25f}, {3, 0.35f}, {9, 0.6f}, {27, 0.9f}};
  std::vector<float> layer(count);
  for (const auto& octave : octaves) {
    for (float& value : layer) value = gauss(random);
    GaussianLikeBlur(&layer, octave.radius);
    Normalize(&layer, -1.0f, 1.0f);
    for (size_t i = 0; i < count; ++i) picture[i] += octave.weight * layer[i];
  }
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  std::vector<float> shapes(count, 0.0f);
  // 700 shapes, even s a disc and odd s a rectangle, each alpha-blended over the earlier ones.
  for (int32_t s = 0; s < 700; ++s) {
    const float cx = uniform(random) * n;
    const float cy = uniform(random) * n;
    // The product of two uniforms favours small sizes: 6 to 66 units, most near the low end.
    const float size = 6.0f + 60.0f * uniform(random) * uniform(random);
    const float aspect = 0.4f + 1.2f * uniform(random);
    const float paint = 2.0f * uniform(random) - 1.0f;
    const bool disc = s % 2 == 0;
    // Covers the whole soft edge: the shape's half-width along x is size × aspect, at most 1.6 ×
    // size, and the tanh edge has faded a few units beyond it.
    const int32_t reach = static_cast<int32_t>(size * 2.0f) + 4;
    for (int32_t dy = -reach; dy <= reach; ++dy) {
      for (int32_t dx = -reach; dx <= reach; ++dx) {
        const int32_t x = (static_cast<int32_t>(cx) + dx) & kMask;
        const int32_t y = (static_cast<int32_t>(cy) + dy) & kMask;
        const float fx = static_cast<float>(dx) / (size * aspect);
        const float fy = static_cast<float>(dy) / size;
        // 1 at the centre, 0 on the outline and negative outside; rectangles use the larger of the
        // two normalized distances, discs the Euclidean one.
        const float inside = disc ? 1.0f - std::sqrt(fx * fx + fy * fy) : 1.0f - std::max(std::fabs(fx), std::fabs(fy));
        // inside × size is about the distance in units from the outline (exactly so along y), so
        // the edge rises from near 0 to near 1 within a couple of units, with alpha 0.5 on the
        // outline.
        const float alpha = 0.5f * (1.0f + std::tanh(inside * size));
        float& value = shapes[static_cast<size_t>(y) * n + x];
        // Moves the cell toward this shape's paint by alpha, so a later shape covers the earlier
        // ones where it is opaque.
        value += (paint - value) * alpha;
      }
    }
  }
  for (size_t i = 0; i < count; ++i) picture[i] += 1.4f * shapes[i];
  // Long bands: slow diagonal and horizontal steps across the whole picture.
  for (int32_t y = 0; y < n; ++y) {
    for (int32_t x = 0; x < n; ++x) {
      // The sine runs through three cycles across the width; tanh(4 band) squares it into soft
      // steps of amplitude 0.5.
      const double band = std::sin(2.0 * kPi * (x + 0.6 * y) / n * 3.0);
      picture[static_cast<size_t>(y) * n + x] += static_cast<float>(0.5 * std::tanh(4.0 * band));
    }
  }
  // A final light blur and the range 0.03 to 0.97 are shared with LoadPhotograph, so both kinds of
  // picture leave headroom below and above.
  GaussianLikeBlur(&picture, 1);
  Normalize(&picture, 0.03f, 0.97f);
  return Picture{std::move(picture), false};
}

// A photograph as the picture: greyscale, the central square scaled to the
// raster, softened, and mirrored at the seams so the raster stays periodic.
bool LoadPhotograph(const std::string& path, Picture* picture) {
  png_image image;
  // The libpng simplified API wants a zeroed image structure with its version set before reading.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  // Asks for 8-bit grey, one byte per pixel, so the buffer's row stride is image.width, which the
  // indexing below relies on.
  image.format = PNG_FORMAT_GRAY;
  // Photographs under 512 pixels on either side are refused; the image read begun above is freed
  // first.
  if (image.width < 512 || image.height < 512) {
    png_image_free(&image);
    return false;
  }
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr) == 0) return false;
  const int32_t n = kCorpusPictureSize;
  const int32_t half = n / 2;
  // The largest centred square of the image, from (left, top).
  const int32_t side = static_cast<int32_t>(std::min(image.width, image.height));
  const int32_t left = (static_cast<int32_t>(image.width) - side) / 2;
  const int32_t top = (static_cast<int32_t>(image.height) - side) / 2;
  // The central square, area-averaged to half × half.
  std::vector<float> square(static_cast<size_t>(half) * half);
  for (int32_t y = 0; y < half; ++y) {
    // Source rows [y0, y1) feed output row y: with side 1000 and half 500, y = 3 takes rows top +
    // 6 and top + 7. The max keeps at least one row when side is smaller than half.
    const int32_t y0 = top + y * side / half;
    const int32_t y1 = std::max(y0 + 1, top + (y + 1) * side / half);
    for (int32_t x = 0; x < half; ++x) {
      const int32_t x0 = left + x * side / half;
      const int32_t x1 = std::max(x0 + 1, left + (x + 1) * side / half);
      double sum = 0.0;
      for (int32_t sy = y0; sy < y1; ++sy) {
        for (int32_t sx = x0; sx < x1; ++sx) sum += grey[static_cast<size_t>(sy) * image.width + sx];
      }
      // Mean of the block, scaled from 0..255 to 0..1.
      square[static_cast<size_t>(y) * half + x] = static_cast<float>(sum / ((y1 - y0) * (x1 - x0) * 255.0));
    }
  }
  std::vector<float> values(static_cast<size_t>(n) * n);
  for (int32_t y = 0; y < n; ++y) {
    // Rows and columns of the second half mirror the first (y = n - 1 reads row 0), so each edge
    // matches the one it wraps onto and the raster stays periodic.
    const int32_t my = y < half ? y : n - 1 - y;
    for (int32_t x = 0; x < n; ++x) {
      const int32_t mx = x < half ? x : n - 1 - x;
      values[static_cast<size_t>(y) * n + x] = square[static_cast<size_t>(my) * half + mx];
    }
  }
  GaussianLikeBlur(&values, 1);
  Normalize(&values, 0.03f, 0.97f);
  picture->values = std::move(values);
  picture->fromPhotograph = true;
  return true;
}

// The photograph `index`, loaded once; null when it cannot be read. Loading
// runs outside the lock so that threads load different photographs at once;
// when two load the same one, the first stored wins.
const Picture* PhotographPicture(int32_t index) {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(gPictureMutex);
    if (index < 0 || index >= static_cast<int32_t>(gPhotographPaths.size())) return nullptr;
    // True on the first call and after SetCorpusPhotographs has cleared the cache.
    if (gPhotographs.size() != gPhotographPaths.size()) gPhotographs.assign(gPhotographPaths.size(), nullptr);
    if (gPhotographs[index] != nullptr) return gPhotographs[index];
    path = gPhotographPaths[index];
  }
  // The load runs unlocked; the new picture is checked in under the lock below.
  auto* picture = new Picture;
  if (!LoadPhotograph(path, picture)) {
    delete picture;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(gPictureMutex);
  // The first picture stored stays; a later loader deletes its own copy, so every caller receives
  // the same pointer.
  if (gPhotographs[index] == nullptr) {
    gPhotographs[index] = picture;
  } else {
    delete picture;
  }
  return gPhotographs[index];
}

// The picture of a case: its photograph where that loads, else the
// synthetic picture.
const Picture& ThePicture(int32_t photograph) {
  // An index with no path or an unreadable photograph falls back to the synthetic picture.
  if (const Picture* photo = PhotographPicture(photograph)) return *photo;
  std::lock_guard<std::mutex> lock(gPictureMutex);
  // Synthesized once, under the lock, so concurrent first callers wait for a single synthesis.
  if (gSynthetic == nullptr) gSynthetic = new Picture(SynthesizePicture());
  return *gSynthetic;
}

// The picture at (u, v), cubic interpolation, periodic.
double PictureAt(const Picture& picture, double u, double v) {
  const double fu = std::floor(u);
  const double fv = std::floor(v);
  // Catmull-Rom weights: they sum to 1 for every t, and t = 0 gives (0, 1, 0, 0), so samples at
  // whole positions reproduce the raster exactly.
  const auto weights = [](double t, double w[4]) {
    const double t2 = t * t, t3 = t2 * t;
    w[0] = -0.5 * t3 + t2 - 0.5 * t;
    w[1] = 1.5 * t3 - 2.5 * t2 + 1.0;
    w[2] = -1.5 * t3 + 2.0 * t2 + 0.5 * t;
    w[3] = 0.5 * t3 - 0.5 * t2;
  };
  double wu[4], wv[4];
  weights(u - fu, wu);
  weights(v - fv, wv);
  // The floor goes through int64 before masking so negative coordinates wrap: u = -0.3 gives fu =
  // -1, x0 = kMask and t = 0.7.
  const int32_t x0 = static_cast<int32_t>(static_cast<int64_t>(fu) & kMask);
  const int32_t y0 = static_cast<int32_t>(static_cast<int64_t>(fv) & kMask);
  double sum = 0.0;
  for (int32_t j = 0; j < 4; ++j) {
    // The four rows y0 - 1 .. y0 + 2 around the sample, each weighted by wv; the columns likewise
    // span x0 - 1 .. x0 + 2.
    const float* row = &picture.values[static_cast<size_t>((y0 + j - 1) & kMask) * kCorpusPictureSize];
    double rowSum = 0.0;
    for (int32_t i = 0; i < 4; ++i) rowSum += wu[i] * row[(x0 + i - 1) & kMask];
    sum += wv[j] * rowSum;
  }
  return sum;
}

// The same weights as PictureAt's lambda; MakeCellTaps applies them to each sub-sample of a cell.
void CubicWeights(double t, double w[4]) {
  const double t2 = t * t, t3 = t2 * t;
  w[0] = -0.5 * t3 + t2 - 0.5 * t;
  w[1] = 1.5 * t3 - 2.5 * t2 + 1.0;
  w[2] = -1.5 * t3 + 2.0 * t2 + 0.5 * t;
  w[3] = 0.5 * t3 - 0.5 * t2;
}

// A sensor cell along one axis: weights over consecutive raster positions
// from `first`, the mean of cubic interpolations at centre + offset × step
// for each offset (ascending).
struct CellTaps {
  // Raster index of weight[0]; it may be negative and is wrapped where used.
  int64_t first = 0;
  // The number of leading weights in use; the rest stay zero.
  int32_t count = 0;
  float weight[16] = {};
};

CellTaps MakeCellTaps(double centre, const std::vector<double>& offsets, double step) {
  CellTaps taps;
  // One left of the first sub-sample's floor: the leftmost cubic tap of the leftmost sub-sample,
  // since offsets ascend.
  taps.first = static_cast<int64_t>(std::floor(centre + offsets.front() * step)) - 1;
  // Each sub-sample gets an equal share, so the table's weights sum to 1.
  const double share = 1.0 / static_cast<double>(offsets.size());
  for (const double offset : offsets) {
    const double position = centre + offset * step;
    const double whole = std::floor(position);
    double w[4];
    CubicWeights(position - whole, w);
    // Where this sub-sample's four taps start in the table: field-pair offsets at centre 10.0 and
    // step 1 put positions at 9.75, 10.25, 10.75 and 11.25, first at 8, bases at 0, 1, 1 and 2,
    // and count at 6.
    const int64_t base = static_cast<int64_t>(whole) - 1 - taps.first;
    if (base < 0 || base + 4 > 16) continue;  // cells wider than the table: zooms beyond ×3
    for (int32_t i = 0; i < 4; ++i) taps.weight[base + i] += static_cast<float>(w[i] * share);
    taps.count = std::max(taps.count, static_cast<int32_t>(base) + 4);
  }
  return taps;
}

// Sub-sample offsets of a cell, in pixels or frame rows from its sample.
const std::vector<double>& HorizontalCellOffsets() {
  // Two sub-samples a quarter pixel either side of the sample.
  static const std::vector<double> offsets = {-0.25, 0.25};
  return offsets;
}
const std::vector<double>& VerticalCellOffsets(CorpusAperture aperture) {
  // A frame row has two sub-samples around its own row; a field pair has four, from a quarter row
  // above the sample to 1.25 rows below it, so the cell reaches over the next row too.
  static const std::vector<double> frameRow = {-0.25, 0.25};
  static const std::vector<double> fieldPair = {-0.25, 0.25, 0.75, 1.25};
  return aperture == CorpusAperture::kFieldPair ? fieldPair : frameRow;
}

// The picture integrated over a cell at (u, v), both axes' taps given.
double CellAt(const Picture& picture, const CellTaps& across, const CellTaps& down) {
  // Separable: each of down.count rows is first summed across with the across weights, then
  // weighted by its down weight, with rows and columns wrapped.
  double sum = 0.0;
  for (int32_t j = 0; j < down.count; ++j) {
    const float* row = &picture.values[static_cast<size_t>((down.first + j) & kMask) * kCorpusPictureSize];
    double rowSum = 0.0;
    for (int32_t i = 0; i < across.count; ++i) rowSum += across.weight[i] * row[(across.first + i) & kMask];
    sum += down.weight[j] * rowSum;
  }
  return sum;
}

// A camera displaces picture coordinates by (x, y) and divides distances from the frame centre by
// scale, so scale above 1 magnifies.
struct Camera {
  double x = 0.0;
  double y = 0.0;
  double scale = 1.0;
};

// t is in frames; kStill and kObjects keep the camera fixed, objects moving in SceneAt instead.
Camera CameraAt(const CorpusCase& c, double t) {
  Camera camera;
  switch (c.motion) {
    case CorpusMotion::kStill:
    case CorpusMotion::kObjects:
      break;
    case CorpusMotion::kPan:
      camera.x = c.speedX * t;
      camera.y = c.speedY * t;
      break;
    case CorpusMotion::kAccelerate:
      camera.x = c.speedX * t + 0.5 * c.acceleration * t * t;
      camera.y = c.speedY * t;
      break;
    case CorpusMotion::kReverse: {
      constexpr double kPeriod = 20.0;
      // The velocity, the derivative of this sine, is speedX · cos(2π t / 20): it starts at speedX
      // and reverses every ten frames, while the displacement stays within ±speedX · 20 / 2π.
      camera.x = c.speedX * kPeriod / (2.0 * kPi) * std::sin(2.0 * kPi * t / kPeriod);
      camera.y = c.speedY * kPeriod / (2.0 * kPi) * std::sin(2.0 * kPi * t / kPeriod);
      break;
    }
    case CorpusMotion::kZoom:
      // Exponential, so the magnification changes by the same factor each frame: zoomPerFrame
      // 0.004 is about 0.4 % per frame, and a negative value zooms out.
      camera.scale = std::exp(c.zoomPerFrame * t);
      break;
    case CorpusMotion::kShake: {
      // Hand-held: a few incommensurate wobbles per axis, 2 to 8 Hz at 30
      // frames per second.
      const double phase = (c.seed % 97) * 0.1;
      camera.x = c.speedX *
                 (std::sin(0.45 * t + phase) + 0.5 * std::sin(0.95 * t + 2 * phase) + 0.25 * std::sin(1.7 * t + 1.0));
      camera.y = c.speedY * (std::sin(0.4 * t + 0.5) + 0.5 * std::sin(1.05 * t + phase) + 0.25 * std::sin(1.6 * t));
      break;
    }
  }
  return camera;
}

// The scene (before overlays) at frame position (x, y) in frame rows, at
// instant t, for scene number `scene` (a cut moves to another part of the
// picture).
double SceneAt(const CorpusCase& c, const Picture& picture, double x, double y, double t, int32_t scene) {
  const Camera camera = CameraAt(c, t);
  const double centreX = 0.5 * c.width;
  const double centreY = 0.5 * c.height;
  // Each scene adds 731 and 517 picture units, so a cut jumps to another region; the seed and the
  // view offset move each case to its own region.
  const double offsetX = 100.0 + 731.0 * scene + 37.0 * (c.seed % 11) + c.viewX;
  const double offsetY = 60.0 + 517.0 * scene + 23.0 * (c.seed % 7) + c.viewY;
  // Frame x maps through the zoom about the frame centre, then the camera and the region offset:
  // with scale 2, a sample 10 to the right of centre lands 5 units right of centreX.
  const double u = centreX + (x - centreX) / camera.scale + camera.x + offsetX;
  const double v = centreY + (y - centreY) / camera.scale + camera.y + offsetY;
  double value = PictureAt(picture, u, v);
  if (c.bands) {
    // A soft square wave of period 90 units along the unit direction (0.8, 0.6) replaces the
    // value, keeping bandDetail of the picture's own detail.
    const double across = (u * 0.8 + v * 0.6) * 2.0 * kPi / 90.0;
    value = 0.5 + 0.38 * std::tanh(2.5 * std::sin(across)) + c.bandDetail * (value - 0.5);
  }
  if (c.motion == CorpusMotion::kObjects) {
    // Three textured discs crossing a still background.
    for (int32_t i = 0; i < 3; ++i) {
      const double radius = c.height * (0.12 + 0.04 * i);
      const double speed = 1.0 - 0.45 * i;
      // Discs move in frame coordinates, the nearest one fastest; speed is 1, 0.55 and 0.1 of the
      // case speed.
      const double cx = c.width * (0.2 + 0.3 * i) + c.speedX * speed * t;
      const double cy = c.height * (0.3 + 0.2 * i) + c.speedY * speed * t;
      const double distance = std::hypot(x - cx, y - cy);
      // Soft edge about 1.5 rows wide; pixels where the disc is practically absent are skipped.
      const double alpha = 0.5 * (1.0 + std::tanh((radius - distance) / 1.5));
      if (alpha < 1e-4) continue;
      const double inner =
          PictureAt(picture, x - c.speedX * speed * t + 1300.0 + 200.0 * i, y - c.speedY * speed * t + 1100.0);
      value += (inner - value) * alpha;
    }
  }
  return value;
}

// The value an overlay puts at frame position (x, row), or a negative number
// where there is none.
double OverlayAt(const CorpusCase& c, const Picture& picture, int32_t x, int32_t row) {
  // The first overlay that covers a position wins, in the order letterbox, logo, inset, captions;
  // the letterbox blacks out the top and bottom eighths.
  if (c.letterbox && (row < c.height / 8 || row >= c.height - c.height / 8)) return 0.0;
  if (c.logo && x >= c.width * 0.7 && x < c.width * 0.92 && row >= c.height * 0.14 && row < c.height * 0.3) {
    // The logo doubles the contrast of a fixed region about mid-grey and clamps it; being read
    // without t, it stays still while the scene moves.
    return std::clamp(0.5 + 2.0 * (PictureAt(picture, x + 1500.0, row + 1700.0) - 0.5), 0.05, 0.95);
  }
  if (c.inset && x >= c.width * 0.05 && x < c.width * 0.4 && row >= c.height * 0.55 && row < c.height * 0.85) {
    return PictureAt(picture, x + 900.0, row + 300.0);
  }
  if (c.captions) {
    // One line of 5 × 7 block glyphs in a dark box; every seventh glyph a
    // space.
    const int32_t unit = std::max(1, c.height / 240);
    const int32_t top = c.height * 3 / 4;
    const int32_t left = c.width / 8;
    if (row >= top && row < top + 11 * unit && x >= left && x < c.width - left) {
      // Measured from 2 units inside the box's left edge; each glyph cell is 6 units wide, 5
      // columns and a 1-unit gap.
      const int32_t across = x - left - 2 * unit;
      const int32_t down = (row - top - 2 * unit) / unit;
      if (across < 0 || row < top + 2 * unit || down >= 7) return 0.08;
      const int32_t glyph = across / (6 * unit);
      const int32_t column = across % (6 * unit) / unit;
      if (column >= 5 || glyph % 7 == 6) return 0.08;
      // A hash of the seed and glyph index chooses the glyph's pattern; its 35 cells read bits
      // (column × 7 + down) mod 32 of it.
      uint32_t bits = c.seed * 2654435761u ^ static_cast<uint32_t>(glyph) * 40503u;
      bits = (bits ^ (bits >> 15)) * 2246822519u;
      bits ^= bits >> 13;
      return (bits >> (column * 7 + down) % 32) & 1 ? 0.92 : 0.08;
    }
  }
  // Negative tells RenderFrame to render the scene at this position.
  return -1.0;
}

// In interlaced timings the field shown second lags the first by half a frame; progressive frames
// and telecine (handled in FieldInstant) have no lag.
double FieldDelay(CorpusTiming timing, int32_t field) {
  switch (timing) {
    case CorpusTiming::kTopFirst:
      return field == 1 ? 0.5 : 0.0;
    case CorpusTiming::kBottomFirst:
      return field == 0 ? 0.5 : 0.0;
    case CorpusTiming::kProgressive:
    case CorpusTiming::kTelecine:
      break;
  }
  return 0.0;
}

// The field shown second: bottom (1) except for bottom-first timing.
int32_t LaterField(CorpusTiming timing) { return timing == CorpusTiming::kBottomFirst ? 0 : 1; }

// The instant, in frames, that field `field` (0 top, 1 bottom) of frame
// `index` shows. Telecine: film frame f is captured at 1.25 f (23.976 film
// against 29.97 frames) and fills the fields AA BB BC CD DD of each five
// frames.
double FieldInstant(const CorpusCase& c, int32_t index, int32_t field) {
  if (c.timing == CorpusTiming::kTelecine) {
    // The film frame shown by each field over the five-frame cycle; frame 7 is position 2 of cycle
    // 1, its fields showing film frames 5 and 6 at instants 6.25 and 7.5.
    static constexpr int32_t kFilmFrame[5][2] = {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {3, 3}};
    return 1.25 * (4 * (index / 5) + kFilmFrame[index % 5][field]);
  }
  return index + FieldDelay(c.timing, field);
}

// 0 before the cut, 1 from it on.
int32_t SceneNumber(const CorpusCase& c, int32_t index, int32_t field, double instant) {
  // A negative cutFrame means the clip has no cut.
  if (c.cutFrame < 0) return 0;
  if (c.timing == CorpusTiming::kTelecine) return instant >= c.cutFrame ? 1 : 0;
  // Frames after the cut frame are scene 1; at the cut frame, both fields, or with
  // cutBetweenFields only the later one: cutFrame 14, top first, leaves frame 14's top field in
  // scene 0 and its bottom field in scene 1.
  return index > c.cutFrame || (index == c.cutFrame && (!c.cutBetweenFields || field == LaterField(c.timing))) ? 1 : 0;
}

// The scene along one frame row (before overlays) with a cell aperture, at
// vertical position y (the row, displaced for the bottom field) and
// horizontal displacement shiftX: for each instant the picture's rows under
// the cells are combined once per column, then each sample sums its cell's
// columns.
void IntegratedSceneRow(const CorpusCase& c, const Picture& picture, double y, double shiftX, double t, int32_t scene,
                        std::vector<double>* values) {
  // Accumulates the instants' rows here and divides by blurTaps at the end, so the result is their
  // mean.
  values->assign(c.width, 0.0);
  const double centreX = 0.5 * c.width;
  const double centreY = 0.5 * c.height;
  const double offsetX = 100.0 + 731.0 * scene + 37.0 * (c.seed % 11) + c.viewX;
  const double offsetY = 60.0 + 517.0 * scene + 23.0 * (c.seed % 7) + c.viewY;
  const std::vector<double>& acrossOffsets = HorizontalCellOffsets();
  const std::vector<double>& downOffsets = VerticalCellOffsets(c.aperture);
  std::vector<float> line;
  std::vector<double> instantValues(c.width);
  for (int32_t tap = 0; tap < c.blurTaps; ++tap) {
    // Instants spread evenly over half a frame about t: blurTaps 4 gives t - 0.25, t - 0.083, t +
    // 0.083 and t + 0.25.
    const double instant = c.blurTaps == 1 ? t : t - 0.25 + 0.5 * tap / (c.blurTaps - 1);
    const Camera camera = CameraAt(c, instant);
    const double step = 1.0 / camera.scale;
    // shiftX moves the bottom field's samples right in the frame, which reads the picture further
    // left.
    const auto uAt = [&](double x) { return centreX + (x - shiftX - centreX) * step + camera.x + offsetX; };
    const double v = centreY + (y - centreY) * step + camera.y + offsetY;
    // Sub-sample offsets are multiplied by step, so a cell keeps the same size in the frame while
    // the camera zooms.
    const CellTaps down = MakeCellTaps(v, downOffsets, step);
    // Margins of 2 and 3 columns beyond the outermost sub-samples hold the cubic taps either side
    // of them, so every tap the row needs lies within line.
    const int64_t firstColumn = static_cast<int64_t>(std::floor(uAt(0) + acrossOffsets.front() * step)) - 2;
    const int64_t lastColumn = static_cast<int64_t>(std::floor(uAt(c.width - 1) + acrossOffsets.back() * step)) + 3;
    line.assign(static_cast<size_t>(lastColumn - firstColumn + 1), 0.0f);
    // Integrates the picture's rows down the cell once per column; the across sums below then only
    // weigh entries of line.
    for (int32_t j = 0; j < down.count; ++j) {
      const float* source = &picture.values[static_cast<size_t>((down.first + j) & kMask) * kCorpusPictureSize];
      const float weight = down.weight[j];
      for (size_t i = 0; i < line.size(); ++i) {
        line[i] += weight * source[(firstColumn + static_cast<int64_t>(i)) & kMask];
      }
    }
    // Without zoom every sample's cell has the same fractional position.
    const bool uniform = camera.scale == 1.0;
    const CellTaps fixedAcross = MakeCellTaps(uAt(0), acrossOffsets, step);
    for (int32_t x = 0; x < c.width; ++x) {
      const CellTaps across = uniform ? fixedAcross : MakeCellTaps(uAt(x), acrossOffsets, step);
      // With a uniform cell, sample x uses the first sample's taps moved x columns, since u then
      // grows by exactly 1 per sample.
      const int64_t start = across.first + (uniform ? x : 0) - firstColumn;
      double sum = 0.0;
      for (int32_t i = 0; i < across.count; ++i) sum += across.weight[i] * line[start + i];
      if (c.bands) {
        // Bands are applied to the integrated value at the sample's centre, as SceneAt applies
        // them to a point value.
        const double phase = (uAt(x) * 0.8 + v * 0.6) * 2.0 * kPi / 90.0;
        sum = 0.5 + 0.38 * std::tanh(2.5 * std::sin(phase)) + c.bandDetail * (sum - 0.5);
      }
      instantValues[x] = sum;
    }
    if (c.motion == CorpusMotion::kObjects) {
      // The discs of SceneAt, their texture integrated over the cell.
      for (int32_t i = 0; i < 3; ++i) {
        const double radius = c.height * (0.12 + 0.04 * i);
        const double speed = 1.0 - 0.45 * i;
        const double cx = c.width * (0.2 + 0.3 * i) + c.speedX * speed * instant;
        const double cy = c.height * (0.3 + 0.2 * i) + c.speedY * speed * instant;
        // Rows more than radius + 12 from the disc's centre lie beyond its soft edge and skip the
        // disc.
        if (std::fabs(y - cy) > radius + 12.0) continue;
        // The disc texture is integrated with step 1: the camera's zoom does not scale it.
        const CellTaps innerDown = MakeCellTaps(y - c.speedY * speed * instant + 1100.0, downOffsets, 1.0);
        // Frame columns where the bottom field's shifted sample can touch the disc, clipped to the
        // row.
        const int32_t from = std::max(0, static_cast<int32_t>(std::floor(cx + shiftX - radius - 12.0)));
        const int32_t to = std::min(c.width - 1, static_cast<int32_t>(std::ceil(cx + shiftX + radius + 12.0)));
        for (int32_t x = from; x <= to; ++x) {
          const double sampleX = x - shiftX;
          const double alpha = 0.5 * (1.0 + std::tanh((radius - std::hypot(sampleX - cx, y - cy)) / 1.5));
          if (alpha < 1e-4) continue;
          const CellTaps innerAcross =
              MakeCellTaps(sampleX - c.speedX * speed * instant + 1300.0 + 200.0 * i, acrossOffsets, 1.0);
          instantValues[x] += (CellAt(picture, innerAcross, innerDown) - instantValues[x]) * alpha;
        }
      }
    }
    for (int32_t x = 0; x < c.width; ++x) (*values)[x] += instantValues[x];
  }
  for (double& value : *values) value /= c.blurTaps;
}

void RenderFrame(const CorpusCase& c, const Picture& picture, int32_t index, std::mt19937* random,
                 std::vector<uint8_t>* planes) {
  // The header supplies the plane sizes and sample width for this case's format.
  const Y4mHeader header = CorpusHeader(c);
  const Y4mFormat& format = header.format;
  planes->assign(Y4mFrameBytes(format), 0);
  const int32_t bytes = BytesPerSample(format);
  // Codes are computed on the 8-bit scale and multiplied by 2^(depth - 8): a 10-bit code is 4
  // times the 8-bit one, so 235 becomes 940.
  const double codeScale = std::ldexp(1.0, c.bitDepth - 8);
  const int32_t maximumCode = (1 << c.bitDepth) - 1;
  // The distribution needs a positive deviation; with noise 0 it is built with 1 and never drawn
  // from.
  std::normal_distribution<double> gauss(0.0, c.noise > 0 ? c.noise : 1.0);
  const auto store = [&](uint8_t* plane, size_t position, double code8) {
    // Rounded and clamped to the depth's range: 0 to 65535 at 16 bits.
    const int32_t code = std::clamp(static_cast<int32_t>(std::lround(code8 * codeScale)), 0, maximumCode);
    if (bytes == 1) {
      plane[position] = static_cast<uint8_t>(code);
    } else {
      // Wider samples go low byte first.
      plane[2 * position] = static_cast<uint8_t>(code & 0xff);
      plane[2 * position + 1] = static_cast<uint8_t>(code >> 8);
    }
  };
  uint8_t* luma = planes->data();
  std::vector<double> sceneRow;
  for (int32_t row = 0; row < c.height; ++row) {
    // Even rows are the top field, odd rows the bottom field, each with its own instant and scene.
    const int32_t field = row & 1;
    const double t = FieldInstant(c, index, field);
    const int32_t scene = SceneNumber(c, index, field, t);
    // After a cut, cases with misalignmentChanges take the later offsets.
    const bool later = c.misalignmentChanges && scene == 1;
    const int32_t right = later ? c.laterMisalignRight : c.misalignRight;
    const int32_t down = later ? c.laterMisalignDown : c.misalignDown;
    // Only the bottom field is displaced: right in eighths of a pixel, down in eighths of a field
    // row, two frame rows per unit, so down 4 is one frame row.
    const double shiftX = field == 1 ? right / 8.0 : 0.0;
    const double shiftY = field == 1 ? 2.0 * down / 8.0 : 0.0;
    // The gain falls linearly from 1 at t = 0 to 0.3 at t = frames; max guards a clip of zero
    // frames.
    const double fadeGain = c.fade ? 1.0 - 0.7 * t / std::max(1, c.frames) : 1.0;
    // The cell apertures compute the whole row at once; the point aperture samples each pixel in
    // the loop below.
    if (c.aperture != CorpusAperture::kPoint) IntegratedSceneRow(c, picture, row - shiftY, shiftX, t, scene, &sceneRow);
    for (int32_t x = 0; x < c.width; ++x) {
      double value = OverlayAt(c, picture, x, row);
      if (value < 0.0) {
        double scene01 = 0.0;
        if (c.aperture != CorpusAperture::kPoint) {
          scene01 = sceneRow[x];
        } else {
          double sum = 0.0;
          for (int32_t tap = 0; tap < c.blurTaps; ++tap) {
            const double instant = c.blurTaps == 1 ? t : t - 0.25 + 0.5 * tap / (c.blurTaps - 1);
            sum += SceneAt(c, picture, x - shiftX, row - shiftY, instant, scene);
          }
          scene01 = sum / c.blurTaps;
        }
        // Contrast scales the scene about mid-grey and level shifts it; overlays skip this, so
        // they neither fade nor change contrast.
        value = (c.level + (scene01 - 0.5) * c.contrast) * fadeGain * c.gain;
      }
      // 0..1 maps to codes 16..235 on the 8-bit scale; noise is added after, overlays included.
      double code8 = 16.0 + 219.0 * value;
      if (c.noise > 0) code8 += gauss(*random);
      store(luma, static_cast<size_t>(row) * c.width + x, code8);
    }
  }
  if (format.chroma == ChromaLayout::kMono) return;
  const PlaneGeometry chroma = ChromaPlaneGeometry(format);
  uint8_t* cb = luma + LumaPlaneBytes(format);
  uint8_t* cr = cb + ChromaPlaneBytes(format);
  for (int32_t row = 0; row < chroma.height; ++row) {
    for (int32_t x = 0; x < chroma.width; ++x) {
      const size_t position = static_cast<size_t>(row) * chroma.width + x;
      // Cb rises by 30 codes across the width and Cr falls by 20 codes down the height, the same
      // in every frame.
      store(cb, position, 128.0 + 30.0 * (static_cast<double>(x) / chroma.width - 0.5));
      store(cr, position, 128.0 - 20.0 * (static_cast<double>(row) / chroma.height - 0.5));
    }
  }
}

}  // namespace

std::string CorpusCaseDescription(const CorpusCase& c) {
  std::ostringstream out;
  // 17 significant digits write every double so that it reads back to the same value.
  out.precision(17);
  // Covers the case's fields, enums as their integer values, so cases that differ in any of these
  // describe differently.
  out << "name=" << c.name << "|category=" << c.category << "|size=" << c.width << 'x' << c.height << 'x' << c.frames
      << "|rate=" << c.frameRateNumerator << '/' << c.frameRateDenominator << "|chroma=" << static_cast<int>(c.chroma)
      << "|depth=" << c.bitDepth << "|tag=" << static_cast<int>(c.interlaceTag)
      << "|timing=" << static_cast<int>(c.timing) << "|misalign=" << c.misalignRight << ',' << c.misalignDown
      << "|motion=" << static_cast<int>(c.motion) << "|speed=" << c.speedX << ',' << c.speedY
      << "|acceleration=" << c.acceleration << "|zoom=" << c.zoomPerFrame << "|noise=" << c.noise
      << "|contrast=" << c.contrast << "|level=" << c.level << "|gain=" << c.gain
      << "|aperture=" << static_cast<int>(c.aperture) << "|bands=" << c.bands << ',' << c.bandDetail
      << "|letterbox=" << c.letterbox << "|logo=" << c.logo << "|inset=" << c.inset << "|captions=" << c.captions
      << "|fade=" << c.fade << "|cut=" << c.cutFrame << ',' << c.cutBetweenFields
      << "|changes=" << c.misalignmentChanges << ',' << c.laterMisalignRight << ',' << c.laterMisalignDown
      << "|blur=" << c.blurTaps << "|lossy=" << c.lossy << "|codec=" << static_cast<int>(c.codec) << ','
      << c.codecQuality << (c.codedAsFrames ? ",frames" : "") << "|source=" << static_cast<int>(c.source) << ','
      << c.sourceStill << "|seed=" << c.seed << "|photograph=" << c.photograph << "|view=" << c.viewX << ',' << c.viewY
      << "|uncertain=" << c.expectUncertain << "|clean=" << c.clean;
  return out.str();
}

// The correction undoes the bottom field's displacement: misalignRight 21 gives -21.
int32_t CorrectionBottomH(const CorpusCase& c) { return -c.misalignRight; }
int32_t CorrectionBottomV(const CorpusCase& c) { return -c.misalignDown; }

Y4mHeader CorpusHeader(const CorpusCase& c) {
  const char* family = c.chroma == ChromaLayout::k420   ? "420"
                       : c.chroma == ChromaLayout::k422 ? "422"
                       : c.chroma == ChromaLayout::k444 ? "444"
                       : c.chroma == ChromaLayout::k411 ? "411"
                                                        : "mono";
  char colour[32];
  if (c.bitDepth == 8) {
    // 8-bit 4:2:0 is written as 420jpeg and other 8-bit layouts by family; deeper samples add p
    // and the depth, e.g. 422p10, with mono getting no p, e.g. mono16.
    std::snprintf(colour, sizeof colour, "%s", c.chroma == ChromaLayout::k420 ? "420jpeg" : family);
  } else {
    std::snprintf(colour, sizeof colour, "%s%s%d", family, c.chroma == ChromaLayout::kMono ? "" : "p", c.bitDepth);
  }
  std::string tags = " W" + std::to_string(c.width) + " H" + std::to_string(c.height) + " F" +
                     std::to_string(c.frameRateNumerator) + ":" + std::to_string(c.frameRateDenominator);
  if (c.interlaceTag != 0) tags += std::string(" I") + c.interlaceTag;
  tags += std::string(" A1:1 C") + colour;
  Y4mHeader header;
  std::string error;
  // The header comes from the same tag parser that reads clips, so the writer sees the format a
  // reader would.
  ParseY4mTagText(tags, &header, &error);
  return header;
}

bool WriteCorpusClip(const CorpusCase& c, const std::string& path, std::string* error) {
  // The picture is fetched before the file opens, so a slow first synthesis or load leaves no file
  // open.
  const Picture& picture = ThePicture(c.photograph);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot create " + path;
    return false;
  }
  const Y4mHeader header = CorpusHeader(c);
  bool ok = WriteY4mHeader(file, header, error);
  // The noise generator is seeded per case, so each clip renders the same noise on every run of a
  // build.
  std::mt19937 random(c.seed * 7919u + 13u);
  Y4mFrame frame;
  // Stops at the first failed write, whose message stays in *error.
  for (int32_t index = 0; ok && index < c.frames; ++index) {
    RenderFrame(c, picture, index, &random, &frame.data);
    ok = WriteY4mFrame(file, frame, error);
  }
  // A failed close is reported only when nothing failed earlier, so the first error's message is
  // the one kept.
  if (std::fclose(file) != 0 && ok) {
    *error = "cannot write " + path;
    ok = false;
  }
  return ok;
}

void SetCorpusPhotographs(const std::vector<std::string>& pngPaths) {
  std::lock_guard<std::mutex> lock(gPictureMutex);
  gPhotographPaths = pngPaths;
  // Empties the cache; the next PhotographPicture call resizes it to the new paths.
  gPhotographs.clear();
}

double CorpusViewDetail(const CorpusCase& c) {
  const Picture& picture = ThePicture(c.photograph);
  const Camera camera = CameraAt(c, 0.0);
  // The region's top-left in the picture, as SceneAt maps frame position (0, 0) for scene 0: every
  // camera has scale 1 at t = 0, so only the offsets and camera displacement remain.
  const int64_t left = static_cast<int64_t>(std::floor(100.0 + 37.0 * (c.seed % 11) + c.viewX + camera.x));
  const int64_t top = static_cast<int64_t>(std::floor(60.0 + 23.0 * (c.seed % 7) + c.viewY + camera.y));
  const auto at = [&](int64_t x, int64_t y) {
    return picture.values[static_cast<size_t>(y & kMask) * kCorpusPictureSize + (x & kMask)];
  };
  double across = 0.0, down = 0.0;
  int64_t count = 0;
  // Every second row and column of the frame's region; each step adds one horizontal and one
  // vertical neighbour difference.
  for (int64_t y = top; y < top + c.height; y += 2) {
    for (int64_t x = left; x < left + c.width; x += 2) {
      across += std::fabs(at(x + 1, y) - at(x, y));
      down += std::fabs(at(x, y + 1) - at(x, y));
      ++count;
    }
  }
  // The smaller of the two mean differences, so a region lacking detail along either axis scores
  // low; the max guards an empty frame.
  return std::min(across, down) / static_cast<double>(std::max<int64_t>(count, 1));
}

// Also loads and caches the photograph when it has not been loaded yet.
bool CorpusPhotographLoads(int32_t index) { return PhotographPicture(index) != nullptr; }

std::vector<CorpusCase> FullCorpus() {
  std::vector<CorpusCase> cases;
  uint32_t seed = 1;
  // Seeds run 1, 2, 3 … in the order cases are added, so inserting a case changes the seed of
  // every case after it.
  const auto add = [&](CorpusCase c) {
    c.seed = seed++;
    cases.push_back(std::move(c));
  };
  // Misalignments spread over signs, fractions and a few large ones.
  const int32_t offsets[][2] = {{0, 0},   {21, 3}, {-5, 0}, {3, -2}, {-13, 7},  {1, 1},
                                {40, -9}, {-2, 5}, {7, -7}, {0, 4},  {-90, 20}, {6, 0}};
  // Each base call takes the next misalignment, so the k-th case built gets offsets[k mod 12].
  int32_t pick = 0;
  const auto next = [&](CorpusCase* c) {
    c->misalignRight = offsets[pick % 12][0];
    c->misalignDown = offsets[pick % 12][1];
    ++pick;
  };
  const auto base = [&](const char* category, const std::string& name) {
    CorpusCase c;
    c.category = category;
    c.name = name;
    next(&c);
    return c;
  };
  for (int32_t i = 0; i < 4; ++i) add(base("still", "still " + std::to_string(i)));
  for (int32_t i = 0; i < 6; ++i) {
    CorpusCase c = base("pan", "pan " + std::to_string(i));
    c.motion = CorpusMotion::kPan;
    // Alternating signs with growing magnitude: 1.5, -3.6, 5.7 and so on.
    c.speedX = (i % 2 ? -1 : 1) * (1.5 + 2.1 * i);
    // i mod 3 - 1 cycles through -1, 0 and 1, so every third pan has no vertical motion.
    c.speedY = (i % 3 - 1) * (0.7 + 0.5 * i);
    add(c);
  }
  for (int32_t i = 0; i < 4; ++i) {
    CorpusCase c = base("accelerating pan", "accelerate " + std::to_string(i));
    c.motion = CorpusMotion::kAccelerate;
    c.speedX = -2.0 + i;
    c.speedY = 0.5 * i;
    c.acceleration = 0.4 + 0.15 * i;
    add(c);
  }
  for (int32_t i = 0; i < 4; ++i) {
    CorpusCase c = base("reversing pan", "reverse " + std::to_string(i));
    c.motion = CorpusMotion::kReverse;
    c.speedX = 3.0 + 2.0 * i;
    c.speedY = 1.0 + 0.5 * i;
    add(c);
  }
  for (int32_t i = 0; i < 3; ++i) {
    CorpusCase c = base("zoom", "zoom " + std::to_string(i));
    c.motion = CorpusMotion::kZoom;
    // 0.004, -0.008 and 0.012 per frame: zoom in, out, then in faster.
    c.zoomPerFrame = (i % 2 ? -1 : 1) * 0.004 * (i + 1);
    add(c);
  }
  for (int32_t i = 0; i < 3; ++i) {
    CorpusCase c = base("shake", "shake " + std::to_string(i));
    c.motion = CorpusMotion::kShake;
    c.speedX = 2.0 + i;
    c.speedY = 1.0 + i;
    add(c);
  }
  for (int32_t i = 0; i < 3; ++i) {
    CorpusCase c = base("objects", "objects " + std::to_string(i));
    c.motion = CorpusMotion::kObjects;
    c.speedX = 4.0 + 2.0 * i;
    c.speedY = 1.0 - i;
    add(c);
  }
  for (int32_t i = 0; i < 4; ++i) {
    CorpusCase c = base("progressive", "progressive " + std::to_string(i));
    c.timing = CorpusTiming::kProgressive;
    c.motion = i % 2 ? CorpusMotion::kAccelerate : CorpusMotion::kReverse;
    c.speedX = 3.0 + i;
    c.speedY = 1.0;
    c.acceleration = 0.5;
    add(c);
  }
  {
    CorpusCase c = base("progressive", "progressive steady pan, tagged Ip");
    c.timing = CorpusTiming::kProgressive;
    c.interlaceTag = 'p';
    c.motion = CorpusMotion::kPan;
    c.speedX = 5.0;
    add(c);
  }
  for (int32_t i = 0; i < 3; ++i) {
    CorpusCase c = base("bottom field first", "bottom first " + std::to_string(i));
    c.timing = CorpusTiming::kBottomFirst;
    c.interlaceTag = 'b';
    c.motion = i == 0 ? CorpusMotion::kPan : CorpusMotion::kShake;
    c.speedX = 4.0;
    c.speedY = 1.5;
    add(c);
  }
  {
    CorpusCase c = base("bottom field first", "bottom first, no I tag");
    c.timing = CorpusTiming::kBottomFirst;
    c.interlaceTag = 0;
    c.motion = CorpusMotion::kReverse;
    c.speedX = 4.0;
    c.speedY = 1.0;
    add(c);
  }
  for (int32_t i = 0; i < 3; ++i) {
    CorpusCase c = base("lossy (MPEG-2)", "MPEG-2 " + std::to_string(i));
    c.motion = i == 0 ? CorpusMotion::kShake : i == 1 ? CorpusMotion::kReverse : CorpusMotion::kObjects;
    c.speedX = 3.0;
    c.speedY = 1.0;
    c.noise = 1.0;
    c.lossy = true;
    add(c);
  }
  for (int32_t i = 0; i < 3; ++i) {
    CorpusCase c = base("noise", "noise " + std::to_string(i));
    c.motion = CorpusMotion::kReverse;
    c.speedX = 3.0;
    c.speedY = 1.0;
    c.noise = 2.0 + 2.0 * i;
    add(c);
  }
  {
    CorpusCase c = base("overlays", "letterbox");
    c.motion = CorpusMotion::kPan;
    c.speedX = 3.0;
    c.letterbox = true;
    add(c);
    // Reassigning c from base restarts from default settings with the next misalignment.
    c = base("overlays", "logo");
    c.motion = CorpusMotion::kAccelerate;
    c.speedX = 2.0;
    c.acceleration = 0.3;
    c.logo = true;
    add(c);
    c = base("overlays", "inset, logo and bars");
    c.motion = CorpusMotion::kShake;
    c.speedX = 3.0;
    c.speedY = 2.0;
    c.logo = true;
    c.inset = true;
    c.letterbox = true;
    add(c);
  }
  {
    CorpusCase c = base("fades and dark", "fade");
    c.motion = CorpusMotion::kReverse;
    c.speedX = 2.0;
    c.fade = true;
    add(c);
    c = base("fades and dark", "dark, low contrast");
    c.motion = CorpusMotion::kShake;
    c.speedX = 2.0;
    c.speedY = 1.0;
    c.contrast = 0.15;
    c.level = 0.08;
    c.noise = 1.0;
    add(c);
    c = base("fades and dark", "motion blur");
    c.motion = CorpusMotion::kReverse;
    c.speedX = 5.0;
    c.blurTaps = 4;
    add(c);
  }
  {
    CorpusCase c = base("bands", "bands, still");
    c.bands = true;
    add(c);
    c = base("bands", "bands, reversing pan");
    c.bands = true;
    c.motion = CorpusMotion::kReverse;
    c.speedX = 4.0;
    c.speedY = 1.0;
    add(c);
  }
  {
    CorpusCase c = base("scene cuts", "cut between frames");
    c.motion = CorpusMotion::kReverse;
    c.speedX = 3.0;
    c.cutFrame = 9;
    add(c);
    c = base("scene cuts", "cut between fields");
    c.motion = CorpusMotion::kShake;
    c.speedX = 2.0;
    c.speedY = 2.0;
    c.cutFrame = 14;
    c.cutBetweenFields = true;
    add(c);
  }
  {
    const struct {
      ChromaLayout chroma;
      int32_t depth;
      const char* name;
    } formats[] = {{ChromaLayout::k422, 10, "4:2:2 10-bit"},
                   {ChromaLayout::k444, 12, "4:4:4 12-bit"},
                   {ChromaLayout::kMono, 16, "mono 16-bit"},
                   {ChromaLayout::k420, 9, "4:2:0 9-bit"}};
    for (const auto& format : formats) {
      CorpusCase c = base("formats", format.name);
      c.chroma = format.chroma;
      c.bitDepth = format.depth;
      c.motion = CorpusMotion::kShake;
      c.speedX = 2.0;
      c.speedY = 1.0;
      add(c);
    }
  }
  for (int32_t i = 0; i < 3; ++i) {
    CorpusCase c = base("1920x1080", "1080 " + std::to_string(i));
    c.width = 1920;
    c.height = 1080;
    c.frames = 90;
    c.motion = i == 0 ? CorpusMotion::kReverse : i == 1 ? CorpusMotion::kObjects : CorpusMotion::kShake;
    c.speedX = 6.0;
    c.speedY = 2.0;
    add(c);
  }
  {
    // The black case sets level and contrast to 0 and no noise, so every luma code is 16; these
    // cases set expectUncertain.
    CorpusCase c = base("cannot tell", "black");
    c.contrast = 0.0;
    c.level = 0.0;
    c.expectUncertain = true;
    add(c);
    c = base("cannot tell", "bands without any other detail");
    c.bands = true;
    c.bandDetail = 0.0;
    c.motion = CorpusMotion::kShake;
    c.speedX = 2.0;
    c.speedY = 1.0;
    c.expectUncertain = true;
    add(c);
    c = base("cannot tell", "one frame");
    c.frames = 1;
    c.motion = CorpusMotion::kPan;
    c.speedX = 4.0;
    c.expectUncertain = true;
    add(c);
    c = base("cannot tell", "steady pan, progressive tagged It");
    c.timing = CorpusTiming::kProgressive;
    c.motion = CorpusMotion::kPan;
    c.speedX = 6.0;
    c.expectUncertain = true;
    add(c);
  }
  return cases;
}

std::vector<CorpusCase> PhotographCorpus() {
  std::vector<CorpusCase> cases;
  // Indexed by the seed, which starts at 500, so the first case takes offsets[4].
  const int32_t offsets[][2] = {{0, 0}, {-21, -3}, {5, 2}, {-3, 6}, {13, -1}, {2, -2}, {-40, 9}, {7, 7}};
  uint32_t seed = 500;
  const auto add = [&](CorpusCase c, const char* category, const char* name, int32_t photograph) {
    c.category = std::string("photo: ") + category;
    // Photograph 0 and 1 get their own name suffixes.
    c.name = std::string(name) + (photograph == 0 ? " (dune)" : " (leaves)");
    c.photograph = photograph;
    c.misalignRight = offsets[seed % 8][0];
    c.misalignDown = offsets[seed % 8][1];
    c.seed = seed++;
    cases.push_back(std::move(c));
  };
  for (int32_t photograph = 0; photograph < 2; ++photograph) {
    CorpusCase c;
    add(c, "still", "still", photograph);
    c.motion = CorpusMotion::kPan;
    // 4 for photograph 0 and -3 for photograph 1.
    c.speedX = 4.0 - 7.0 * photograph;
    c.speedY = 1.0;
    add(c, "pan", "pan", photograph);
    // c is reused from the pan case, so this case keeps speedY 1.0.
    c.motion = CorpusMotion::kAccelerate;
    c.speedX = -1.0;
    c.acceleration = 0.5;
    add(c, "accelerating pan", "accelerating pan", photograph);
    c = CorpusCase();
    c.motion = CorpusMotion::kShake;
    c.speedX = 3.0;
    c.speedY = 2.0;
    add(c, "shake", "shake", photograph);
    // Keeps the shake settings of the case above and adds noise.
    c.noise = 3.0;
    add(c, "noise", "shake with noise", photograph);
    c = CorpusCase();
    c.motion = CorpusMotion::kObjects;
    c.speedX = 5.0;
    add(c, "objects", "objects", photograph);
    c = CorpusCase();
    c.motion = CorpusMotion::kShake;
    c.speedX = 2.0;
    c.speedY = 1.0;
    c.lossy = true;
    add(c, "lossy (MPEG-2)", "shake, MPEG-2", photograph);
    c = CorpusCase();
    c.timing = CorpusTiming::kProgressive;
    c.motion = CorpusMotion::kReverse;
    c.speedX = 4.0;
    add(c, "progressive", "progressive, reversing", photograph);
    c = CorpusCase();
    c.motion = CorpusMotion::kZoom;
    c.zoomPerFrame = 0.006;
    c.logo = true;
    c.letterbox = true;
    add(c, "overlays", "zoom under a logo and bars", photograph);
    c = CorpusCase();
    c.width = 1920;
    c.height = 1080;
    c.frames = 90;
    c.motion = CorpusMotion::kReverse;
    c.speedX = 6.0;
    c.speedY = 2.0;
    add(c, "1920x1080", "1080 reversing pan", photograph);
  }
  return cases;
}

bool ParseEstimateJson(const std::string& text, EstimateJson* parsed) {
  // Parsing without exceptions: malformed text yields a discarded value instead of throwing.
  const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return false;
  const auto integer = [&](const char* key, int32_t* value) {
    const auto found = object.find(key);
    // is_number_integer also accepts unsigned numbers, which get<int32_t> then converts.
    if (found == object.end() || !found->is_number_integer()) return false;
    *value = found->get<int32_t>();
    return true;
  };
  const auto string = [&](const char* key, std::string* value) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return false;
    *value = found->get<std::string>();
    return true;
  };
  const auto confidence = object.find("confidence");
  if (confidence == object.end() || !confidence->is_number()) return false;
  parsed->confidence = confidence->get<double>();
  // A confidence outside 0..1 rejects the whole estimate.
  if (parsed->confidence < 0.0 || parsed->confidence > 1.0) return false;
  const auto contradicts = object.find("timing-contradicts-expected");
  // Optional: false when absent or not a boolean.
  parsed->timingContradictsExpected =
      contradicts != object.end() && contradicts->is_boolean() && contradicts->get<bool>();
  // Evaluated left to right and stopping at the first missing or mistyped key, so the fields
  // before it are already filled when false is returned.
  return integer("top-h", &parsed->topH) && integer("top-v", &parsed->topV) && integer("bottom-h", &parsed->bottomH) &&
         integer("bottom-v", &parsed->bottomV) && string("timing", &parsed->timing) &&
         string("message", &parsed->message);
}
