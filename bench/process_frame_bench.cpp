// ProcessFrame and its passes at each CPU level, against a memcpy of the same
// frame as the baseline and, where libzimg is present, zimg's Lanczos (a = 2)
// shift of the same two fields on planar 16-bit as the peer.
//
// Each frame job runs hot and cold: hot loops on one frame, which then sits in
// the last-level cache, as the memcpy baseline does; cold cycles through
// enough frames to fill 512 MiB, so that each call meets its frame in main
// memory, as a host that has just decoded it does. Frames start on a 64-byte
// boundary (aligned64) or 16 bytes past one (offset16). Every figure is also
// printed as a ratio to the memcpy of the same size, temperature and
// placement; with --benchmark_repetitions the ratios use the medians.
// ProcessFrameInCache times the same work on rows already in the core's
// cache, scaled to the frame: the cost of the arithmetic alone.
//
// ZELVANE_CPU=scalar|sse2|avx2 limits the levels timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host_interface.h"
#include "plugin/frame_driver.h"
#include "plugin/settings.h"
#include "shift/cpu_level.h"
#include "shift/field_shift.h"
#include "shift/row_kernels.h"
#include "shift/shift_kernel.h"
#include "support/cpu_level_env.h"

#if defined(ZELVANE_HAVE_ZIMG)
#include <zimg.h>
#endif

namespace {

struct FrameSize {
  int32_t width;
  int32_t height;
  std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
  size_t Bytes() const { return static_cast<size_t>(width) * height * sizeof(PixelYC); }
};

const FrameSize kSizes[] = {{720, 480}, {1920, 1080}};

// "/" + part, built by appending (GCC 12 misreports operator+ on a literal).
std::string Slash(const std::string& part) {
  std::string result = "/";
  result += part;
  return result;
}

// Fractional shifts on both fields, in eighths: vertical top, horizontal top,
// vertical bottom, horizontal bottom.
constexpr int32_t kShifts[4] = {3, 5, -3, -5};

// Pixel buffers at a chosen distance past a 64-byte boundary.
class PlacedBuffer {
 public:
  PlacedBuffer(size_t bytes, size_t offset)
      : storage_(static_cast<unsigned char*>(std::aligned_alloc(64, (bytes + offset + 63) / 64 * 64))),
        data_(storage_ + offset) {}
  ~PlacedBuffer() { std::free(storage_); }
  PlacedBuffer(const PlacedBuffer&) = delete;
  PlacedBuffer& operator=(const PlacedBuffer&) = delete;
  unsigned char* bytes() { return data_; }
  PixelYC* pixels() { return reinterpret_cast<PixelYC*>(data_); }

 private:
  unsigned char* storage_;
  unsigned char* data_;
};

struct Placement {
  const char* name;
  size_t offset;  // bytes past a 64-byte boundary
};
const Placement kPlacements[] = {{"aligned64", 0}, {"offset16", 16}};

enum class Temperature { kHot, kCold };
const char* TemperatureName(Temperature t) { return t == Temperature::kHot ? "hot" : "cold"; }

// Enough frames to overflow any last-level cache of this machine.
constexpr size_t kColdBytes = size_t{512} << 20;
size_t FrameCount(Temperature t, FrameSize size) {
  return t == Temperature::kHot ? 1 : std::max<size_t>(2, kColdBytes / size.Bytes());
}

void FillFrame(PixelYC* pixels, size_t count) {
  uint32_t state = 12345;
  for (size_t i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    pixels[i] = PixelYC{static_cast<int16_t>((state >> 8) & 4095),
                        static_cast<int16_t>(static_cast<int32_t>(state >> 20) - 2048),
                        static_cast<int16_t>(static_cast<int32_t>((state >> 4) & 4095) - 2048)};
  }
}

// Frames whose region covers them, with fractional shifts on both fields:
// one edit buffer per frame and one temp buffer, as a host reuses its scratch.
struct BenchFrames {
  BenchFrames(FrameSize size, bool fill, size_t count, size_t offset) : temp(size.Bytes(), offset) {
    for (size_t i = 0; i < count; ++i) {
      edits.push_back(std::make_unique<PlacedBuffer>(size.Bytes(), offset));
      FillFrame(edits.back()->pixels(), size.Bytes() / sizeof(PixelYC));
    }
    for (int i = 0; i < 4; ++i) track[i] = kShifts[i];
    track[kTrackRegionTop] = 0;
    track[kTrackRegionLeft] = 0;
    track[kTrackRegionHeight] = size.height;
    track[kTrackRegionWidth] = size.width;
    check[kCheckFillFromOtherField] = fill ? 1 : 0;
    instance.track = track;
    instance.check = check;
    instance.services = &services;
    info.edit = edits[0]->pixels();
    info.temp = temp.pixels();
    info.width = size.width;
    info.height = size.height;
    info.stride = size.width;
  }
  // The record of frame i, in turn.
  FrameInfo* Frame(size_t i) {
    info.edit = edits[i % edits.size()]->pixels();
    return &info;
  }
  std::vector<std::unique_ptr<PlacedBuffer>> edits;
  PlacedBuffer temp;
  int32_t track[kTrackBarCount] = {};
  int32_t check[kCheckBoxCount] = {};
  HostServices services = {};
  FilterInstance instance = {};
  FrameInfo info = {};
};

InterpolationWeights WeightsFor(int32_t shift) {
  ShiftKernel kernel{};
  BuildShiftKernel(&kernel, shift);
  return PackInterpolationWeights(kernel);
}

// The engine's job for both fields of the frame, at one level's row functions.
ShiftJob BenchJob(BenchFrames& frames, CpuLevel level) {
  const FrameInfo& info = *frames.Frame(0);
  ShiftJob job{};
  job.frame = FrameBuffers{info.edit, info.temp, info.width, info.height, info.stride};
  job.region = ClipShiftRegion(0, 0, info.height, info.width, info.width, info.height);
  job.fillFromOtherField = frames.check[kCheckFillFromOtherField] != 0;
  for (int32_t field = 0; field < 2; ++field) {
    const int32_t horizontal = kShifts[HorizontalShiftTrackBar(field)];
    const int32_t vertical = kShifts[VerticalShiftTrackBar(field)];
    job.field[field] =
        FieldShiftJob{true, SplitShift(horizontal), SplitShift(vertical), WeightsFor(horizontal), WeightsFor(vertical)};
  }
  job.kernels = &BestRowKernels(level);
  return job;
}

void SetFrameCounters(benchmark::State& state, FrameSize size) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size.Bytes()));
}

void Memcpy(benchmark::State& state, FrameSize size, Temperature temperature, Placement placement) {
  std::vector<std::unique_ptr<PlacedBuffer>> sources;
  std::vector<std::unique_ptr<PlacedBuffer>> destinations;
  for (size_t i = 0; i < FrameCount(temperature, size); ++i) {
    sources.push_back(std::make_unique<PlacedBuffer>(size.Bytes(), placement.offset));
    destinations.push_back(std::make_unique<PlacedBuffer>(size.Bytes(), placement.offset));
    std::memset(sources.back()->bytes(), 1, size.Bytes());
    std::memset(destinations.back()->bytes(), 2, size.Bytes());
  }
  size_t i = 0;
  for (auto _ : state) {
    std::memcpy(destinations[i]->bytes(), sources[i]->bytes(), size.Bytes());
    benchmark::DoNotOptimize(destinations[i]->bytes());
    benchmark::ClobberMemory();
    i = i + 1 == sources.size() ? 0 : i + 1;
  }
  SetFrameCounters(state, size);
}

void ProcessFrameAt(benchmark::State& state, CpuLevel level, FrameSize size, bool fill, Temperature temperature,
                    Placement placement) {
  SetCpuLevelCap(level);
  BenchFrames frames(size, fill, FrameCount(temperature, size), placement.offset);
  ProcessFrame(&frames.instance, frames.Frame(0));  // builds the kernels
  size_t i = 1;
  for (auto _ : state) {
    ProcessFrame(&frames.instance, frames.Frame(i++));
    benchmark::ClobberMemory();
  }
  SetFrameCounters(state, size);
}

// ProcessFrame's cost without the wait for main memory: a slice of the
// frame's rows small enough to stay in the core's cache is shifted again and
// again, and each call's time is scaled to the whole frame's rows.
constexpr int32_t kCachedSliceRows = 48;

void ProcessFrameCachedAt(benchmark::State& state, CpuLevel level, FrameSize size) {
  SetCpuLevelCap(level);
  BenchFrames frames({size.width, kCachedSliceRows}, false, 1, kPlacements[1].offset);
  ProcessFrame(&frames.instance, frames.Frame(0));
  const double scale = static_cast<double>(size.height) / kCachedSliceRows;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ProcessFrame(&frames.instance, frames.Frame(0));
    benchmark::ClobberMemory();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * scale);
  }
  SetFrameCounters(state, size);
}

// One pass alone, on both fields.
void PassAt(benchmark::State& state, CpuLevel level, FrameSize size, bool horizontal) {
  BenchFrames frames(size, false, 1, kPlacements[1].offset);
  const ShiftJob job = BenchJob(frames, level);
  for (auto _ : state) {
    for (int32_t field = 0; field < 2; ++field) {
      if (horizontal) {
        ShiftFieldHorizontalPass(job, field);
      } else {
        ShiftFieldVerticalPass(job, field);
      }
    }
    benchmark::ClobberMemory();
  }
  SetFrameCounters(state, size);
}

#if defined(ZELVANE_HAVE_ZIMG)
// One 16-bit plane per component, 64-byte aligned rows as zimg requires.
struct PlanarFrame {
  PlanarFrame(FrameSize size) : width(size.width), height(size.height) {
    stride = (static_cast<size_t>(width) * 2 + 63) / 64 * 64;
    for (auto& plane : planes) {
      plane = static_cast<uint16_t*>(std::aligned_alloc(64, stride * height));
      for (size_t i = 0; i < stride * height / 2; ++i) plane[i] = static_cast<uint16_t>((i * 2654435761u) >> 20);
    }
  }
  ~PlanarFrame() {
    for (auto* plane : planes) std::free(plane);
  }
  PlanarFrame(const PlanarFrame&) = delete;
  PlanarFrame& operator=(const PlanarFrame&) = delete;
  int32_t width;
  int32_t height;
  size_t stride;
  uint16_t* planes[3];
};

std::string ZimgError() {
  char message[256] = {};
  zimg_get_last_error(message, sizeof(message));
  return message;
}

// Each field as an image of height / 2 rows, shifted by the same fractions as
// the plug-in's fields, from one planar frame into another.
void Zimg(benchmark::State& state, FrameSize size, zimg_cpu_type_e cpu) {
  PlanarFrame src(size);
  PlanarFrame dst(size);
  zimg_filter_graph* graphs[2] = {};
  size_t tmpSize = 0;
  for (int field = 0; field < 2; ++field) {
    zimg_image_format in;
    zimg_image_format out;
    zimg_image_format_default(&in, ZIMG_API_VERSION);
    zimg_image_format_default(&out, ZIMG_API_VERSION);
    for (zimg_image_format* format : {&in, &out}) {
      format->width = static_cast<unsigned>(size.width);
      format->height = static_cast<unsigned>(size.height / 2);
      format->pixel_type = ZIMG_PIXEL_WORD;
      format->color_family = ZIMG_COLOR_YUV;
      format->matrix_coefficients = ZIMG_MATRIX_BT709;
      format->depth = 16;
      format->pixel_range = ZIMG_RANGE_FULL;
    }
    // Output x samples the source at x - shift / 8.
    in.active_region.left = -kShifts[HorizontalShiftTrackBar(field)] / 8.0;
    in.active_region.top = -kShifts[VerticalShiftTrackBar(field)] / 8.0;
    in.active_region.width = size.width;
    in.active_region.height = size.height / 2;
    zimg_graph_builder_params params;
    zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
    params.resample_filter = ZIMG_RESIZE_LANCZOS;
    params.filter_param_a = 2;
    params.resample_filter_uv = ZIMG_RESIZE_LANCZOS;
    params.filter_param_a_uv = 2;
    params.cpu_type = cpu;
    graphs[field] = zimg_filter_graph_build(&in, &out, &params);
    if (graphs[field] == nullptr) {
      state.SkipWithError(("zimg: " + ZimgError()).c_str());
      return;
    }
    size_t fieldTmp = 0;
    zimg_filter_graph_get_tmp_size(graphs[field], &fieldTmp);
    tmpSize = fieldTmp > tmpSize ? fieldTmp : tmpSize;
  }
  void* tmp = std::aligned_alloc(64, (tmpSize + 63) / 64 * 64);
  for (auto _ : state) {
    for (int field = 0; field < 2; ++field) {
      zimg_image_buffer_const in;
      zimg_image_buffer out;
      in.version = ZIMG_API_VERSION;
      out.version = ZIMG_API_VERSION;
      for (int p = 0; p < 3; ++p) {
        const size_t offset = field * src.stride;
        in.plane[p].data = reinterpret_cast<const char*>(src.planes[p]) + offset;
        in.plane[p].stride = static_cast<ptrdiff_t>(2 * src.stride);
        in.plane[p].mask = ZIMG_BUFFER_MAX;
        out.plane[p].data = reinterpret_cast<char*>(dst.planes[p]) + offset;
        out.plane[p].stride = static_cast<ptrdiff_t>(2 * dst.stride);
        out.plane[p].mask = ZIMG_BUFFER_MAX;
      }
      if (zimg_filter_graph_process(graphs[field], &in, &out, tmp, nullptr, nullptr, nullptr, nullptr) !=
          ZIMG_ERROR_SUCCESS) {
        state.SkipWithError(("zimg: " + ZimgError()).c_str());
        break;
      }
    }
    benchmark::ClobberMemory();
  }
  std::free(tmp);
  for (zimg_filter_graph* graph : graphs) zimg_filter_graph_free(graph);
  SetFrameCounters(state, size);
}
#endif

// The console output, then every job's time as a ratio to the memcpy of the
// same size, temperature and placement (named in the job's name): the median
// of the repetitions where there are several, the single run otherwise.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Iteration) {
        if (singles_.find(name) == singles_.end()) order_.push_back(name);
        singles_[name] = seconds;
      } else if (run.aggregate_name == "median") {
        medians_[name] = seconds;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto timeOf = [&](const std::string& name) {
      const auto median = medians_.find(name);
      if (median != medians_.end()) return median->second;
      const auto single = singles_.find(name);
      return single != singles_.end() ? single->second : 0.0;
    };
    // Grouped by baseline, the baseline first, whatever order the runs came in.
    const auto groupOf = [](const std::string& name) {
      return BaselineOf(name) + (name.rfind("memcpy/", 0) == 0 ? " 0 " : " 1 ") + name;
    };
    std::sort(order_.begin(), order_.end(),
              [&](const std::string& a, const std::string& b) { return groupOf(a) < groupOf(b); });
    std::printf("\n%-62s %10s %9s\n", "job (median where repeated)", "ms/frame", "x memcpy");
    for (const std::string& name : order_) {
      const double base = timeOf(BaselineOf(name));
      if (base <= 0) continue;
      std::printf("%-62s %10.3f %9.2f\n", name.c_str(), timeOf(name) * 1e3, timeOf(name) / base);
    }
  }

 private:
  // memcpy/<temperature>/<placement>/<size> for the parts the name holds.
  static std::string BaselineOf(const std::string& name) {
    std::string temperature = "hot";
    std::string placement = kPlacements[1].name;
    std::string size;
    size_t begin = 0;
    while (begin <= name.size()) {
      const size_t end = std::min(name.find('/', begin), name.size());
      const std::string part = name.substr(begin, end - begin);
      if (part == "hot" || part == "cold") temperature = part;
      for (const Placement& p : kPlacements) {
        if (part == p.name) placement = part;
      }
      for (const FrameSize& frameSize : kSizes) {
        if (part == frameSize.Name()) size = part;
      }
      begin = end + 1;
    }
    return "memcpy/" + temperature + "/" + placement + "/" + size;
  }
  std::vector<std::string> order_;
  std::map<std::string, double> singles_;
  std::map<std::string, double> medians_;
};

void Register() {
  std::vector<CpuLevel> levels;
  for (const CpuLevel level : {CpuLevel::kScalar, CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512}) {
    if (static_cast<int32_t>(level) <= static_cast<int32_t>(ActiveCpuLevel())) levels.push_back(level);
  }
  const auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); };
  for (const FrameSize& size : kSizes) {
    const std::string sizeName = Slash(size.Name());
    for (const Temperature temperature : {Temperature::kHot, Temperature::kCold}) {
      for (const Placement& placement : kPlacements) {
        const std::string where = Slash(TemperatureName(temperature)) + Slash(placement.name) + sizeName;
        ms(benchmark::RegisterBenchmark(("memcpy" + where).c_str(), Memcpy, size, temperature, placement));
        for (const CpuLevel level : levels) {
          for (const bool fill : {false, true}) {
            const std::string name = "ProcessFrame" + Slash(CpuLevelName(level)) + (fill ? "/fill" : "/keep") + where;
            ms(benchmark::RegisterBenchmark(name.c_str(), ProcessFrameAt, level, size, fill, temperature, placement));
          }
        }
      }
    }
    const std::string hotOffset = Slash("hot") + Slash(kPlacements[1].name) + sizeName;
    for (const CpuLevel level : levels) {
      const std::string levelName = Slash(CpuLevelName(level));
      ms(benchmark::RegisterBenchmark(("ProcessFrameInCache" + levelName + "/keep" + hotOffset).c_str(),
                                      ProcessFrameCachedAt, level, size)
             ->UseManualTime());
      ms(benchmark::RegisterBenchmark(("HorizontalPass" + levelName + hotOffset).c_str(), PassAt, level, size, true));
      ms(benchmark::RegisterBenchmark(("VerticalPass" + levelName + hotOffset).c_str(), PassAt, level, size, false));
    }
#if defined(ZELVANE_HAVE_ZIMG)
    const std::string hotAligned = Slash("hot") + Slash(kPlacements[0].name) + sizeName;
    ms(benchmark::RegisterBenchmark(("zimg/lanczos2/auto" + hotAligned).c_str(), Zimg, size, ZIMG_CPU_AUTO));
    ms(benchmark::RegisterBenchmark(("zimg/lanczos2/auto64b" + hotAligned).c_str(), Zimg, size, ZIMG_CPU_AUTO_64B));
#endif
  }
}

}  // namespace

int main(int argc, char** argv) {
  const CpuLevelFromEnvironment cpu = ApplyCpuLevelFromEnvironment();
  if (cpu.present && !cpu.valid) {
    std::fprintf(stderr, "ZELVANE_CPU names no level; use scalar, sse2, avx2 or avx512\n");
    return 2;
  }
  const CpuLevel cap = ActiveCpuLevel();
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("CPU level: detected %s, timing up to %s; VNNI interpolators at avx2: %s, at avx512: %s\n",
              CpuLevelName(DetectedCpuLevel()), CpuLevelName(cap), CpuHasVnniAt(CpuLevel::kAvx2) ? "yes" : "no",
              CpuHasVnniAt(CpuLevel::kAvx512) ? "yes" : "no");
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
