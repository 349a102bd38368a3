// ProcessFrame and its passes at each CPU level, against a memcpy of the same
// frame as the baseline and, where libzimg is present, zimg's Lanczos (a = 2)
// shift of the same two fields on planar 16-bit as the peer. Every figure is
// also printed as a ratio to the memcpy of its frame size. ProcessFrameInCache
// times the same work on rows already in the cache, scaled to the frame: the
// cost of the arithmetic alone.
//
// ZELVANE_CPU=scalar|sse2|avx2 limits the levels timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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

// A frame whose region covers it, with fractional shifts on both fields.
struct BenchFrame {
  BenchFrame(FrameSize size, bool fill) : edit(static_cast<size_t>(size.width) * size.height), temp(edit.size()) {
    uint32_t state = 12345;
    for (PixelYC& p : edit) {
      state = state * 1664525u + 1013904223u;
      p = PixelYC{static_cast<int16_t>((state >> 8) & 4095),
                  static_cast<int16_t>(static_cast<int32_t>(state >> 20) - 2048),
                  static_cast<int16_t>(static_cast<int32_t>((state >> 4) & 4095) - 2048)};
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
    info.edit = edit.data();
    info.temp = temp.data();
    info.width = size.width;
    info.height = size.height;
    info.stride = size.width;
  }
  std::vector<PixelYC> edit;
  std::vector<PixelYC> temp;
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
ShiftJob BenchJob(BenchFrame& frame, CpuLevel level) {
  ShiftJob job{};
  job.frame = FrameBuffers{frame.info.edit, frame.info.temp, frame.info.width, frame.info.height, frame.info.stride};
  job.region = ClipShiftRegion(0, 0, frame.info.height, frame.info.width, frame.info.width, frame.info.height);
  job.fillFromOtherField = frame.check[kCheckFillFromOtherField] != 0;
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

void Memcpy(benchmark::State& state, FrameSize size) {
  std::vector<unsigned char> src(size.Bytes(), 1);
  std::vector<unsigned char> dst(size.Bytes(), 2);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetFrameCounters(state, size);
}

void ProcessFrameAt(benchmark::State& state, CpuLevel level, FrameSize size, bool fill) {
  SetCpuLevelCap(level);
  BenchFrame frame(size, fill);
  ProcessFrame(&frame.instance, &frame.info);  // builds the kernels
  for (auto _ : state) {
    ProcessFrame(&frame.instance, &frame.info);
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
  BenchFrame frame({size.width, kCachedSliceRows}, false);
  ProcessFrame(&frame.instance, &frame.info);
  const double scale = static_cast<double>(size.height) / kCachedSliceRows;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ProcessFrame(&frame.instance, &frame.info);
    benchmark::ClobberMemory();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * scale);
  }
  SetFrameCounters(state, size);
}

// One pass alone, on both fields.
void PassAt(benchmark::State& state, CpuLevel level, FrameSize size, bool horizontal) {
  BenchFrame frame(size, false);
  const ShiftJob job = BenchJob(frame, level);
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

// The console output, then every run's time as a ratio to the memcpy of its
// frame size (the size is the last part of each name).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      times_.push_back({run.benchmark_name(), seconds});
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::map<std::string, double> memcpyBySize;
    for (const auto& [name, seconds] : times_) {
      if (name.rfind("memcpy/", 0) == 0) memcpyBySize[SizeOf(name)] = seconds;
    }
    std::printf("\n%-58s %12s %10s\n", "benchmark", "ms/frame", "x memcpy");
    for (const auto& [name, seconds] : times_) {
      const auto base = memcpyBySize.find(SizeOf(name));
      if (base == memcpyBySize.end()) continue;
      std::printf("%-58s %12.3f %10.2f\n", name.c_str(), seconds * 1e3, seconds / base->second);
    }
  }

 private:
  static std::string SizeOf(const std::string& name) {
    for (const FrameSize& size : kSizes) {
      if (name.find(Slash(size.Name())) != std::string::npos) return size.Name();
    }
    return name;
  }
  std::vector<std::pair<std::string, double>> times_;
};

void Register() {
  std::vector<CpuLevel> levels;
  for (const CpuLevel level : {CpuLevel::kScalar, CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512}) {
    if (static_cast<int32_t>(level) <= static_cast<int32_t>(ActiveCpuLevel())) levels.push_back(level);
  }
  for (const FrameSize& size : kSizes) {
    const std::string sizeName = Slash(size.Name());
    benchmark::RegisterBenchmark(("memcpy" + sizeName).c_str(), Memcpy, size)->Unit(benchmark::kMillisecond);
    for (const CpuLevel level : levels) {
      const std::string levelName = Slash(CpuLevelName(level));
      for (const bool fill : {false, true}) {
        benchmark::RegisterBenchmark(("ProcessFrame" + levelName + (fill ? "/fill" : "/keep") + sizeName).c_str(),
                                     ProcessFrameAt, level, size, fill)
            ->Unit(benchmark::kMillisecond);
      }
      benchmark::RegisterBenchmark(("ProcessFrameInCache" + levelName + "/keep" + sizeName).c_str(),
                                   ProcessFrameCachedAt, level, size)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("HorizontalPass" + levelName + sizeName).c_str(), PassAt, level, size, true)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("VerticalPass" + levelName + sizeName).c_str(), PassAt, level, size, false)
          ->Unit(benchmark::kMillisecond);
    }
#if defined(ZELVANE_HAVE_ZIMG)
    benchmark::RegisterBenchmark(("zimg/lanczos2/auto" + sizeName).c_str(), Zimg, size, ZIMG_CPU_AUTO)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("zimg/lanczos2/auto64b" + sizeName).c_str(), Zimg, size, ZIMG_CPU_AUTO_64B)
        ->Unit(benchmark::kMillisecond);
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
