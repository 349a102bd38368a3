// Frames per second of the zelvane tool on 1920x1080 interlaced 8-bit 4:2:0
// with fractional shifts on both fields: end to end (Y4M bytes in, through
// conversion and the plug-in, Y4M bytes out), the plug-in alone, and the
// conversion alone. The tool's own cost is the end-to-end time per frame less
// the plug-in's; the aim is that it stays below the plug-in's.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tools/zelvane/filter_host.h"
#include "tools/zelvane/filter_job.h"
#include "tools/zelvane/frame_source.h"
#include "tools/zelvane/pixel_conversion.h"
#include "tools/zelvane/stream_filter.h"
#include "tools/zelvane/y4m_stream.h"

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

Y4mHeader ClipHeader() {
  Y4mHeader header;
  std::string error;
  ParseY4mTagText(" W1920 H1080 F30000:1001 It A1:1 C420jpeg", &header, &error);
  return header;
}

// Distinct frames of moving gradients, so that every row differs; the stream
// repeats them.
constexpr int32_t kDistinctFrames = 4;
constexpr int32_t kStreamFrames = 600;  // ten seconds of 1080i at 59.94 fields a second

const std::vector<std::string>& ClipFrames() {
  static const std::vector<std::string> frames = [] {
    const Y4mHeader header = ClipHeader();
    const size_t lumaBytes = LumaPlaneBytes(header.format);
    const size_t frameBytes = Y4mFrameBytes(header.format);
    std::vector<std::string> result;
    for (int32_t frame = 0; frame < kDistinctFrames; ++frame) {
      std::string bytes = "FRAME\n";
      for (size_t i = 0; i < frameBytes; ++i) {
        const size_t x = i < lumaBytes ? i % kWidth : (i - lumaBytes) % (kWidth / 2);
        const size_t y = i < lumaBytes ? i / kWidth : (i - lumaBytes) / (kWidth / 2);
        bytes += static_cast<char>(16 + (x * 3 + y * 5 + static_cast<size_t>(frame) * 7 + (y & 1) * 40) % 220);
      }
      result.push_back(std::move(bytes));
    }
    return result;
  }();
  return frames;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

FilterJob ShiftJob() {
  FilterJob job;
  job.shifts[kTrackTopHorizontal] = 3;
  job.shifts[kTrackTopVertical] = -2;
  job.shifts[kTrackBottomHorizontal] = -13;
  job.shifts[kTrackBottomVertical] = 5;
  return job;
}

// A stream of kStreamFrames frames through pipes, as between a decoder and an
// encoder: a feeder thread writes the input pipe, a drainer thread empties the
// output pipe, and the time runs from the tool's first read to its last write.
void EndToEnd(benchmark::State& state) {
  const FilterJob job = ShiftJob();
  const std::vector<std::string>& frames = ClipFrames();
  const std::string streamHeader = "YUV4MPEG2" + ClipHeader().tagText + "\n";
  int64_t framesDone = 0;
  for (auto _ : state) {
    int inputPipe[2];
    int outputPipe[2];
    if (pipe(inputPipe) != 0 || pipe(outputPipe) != 0) {
      state.SkipWithError("no pipes");
      break;
    }
    std::thread feeder([&] {
      bool ok = WriteAll(inputPipe[1], streamHeader.data(), streamHeader.size());
      for (int32_t i = 0; ok && i < kStreamFrames; ++i) {
        const std::string& frame = frames[static_cast<size_t>(i % kDistinctFrames)];
        ok = WriteAll(inputPipe[1], frame.data(), frame.size());
      }
      close(inputPipe[1]);
    });
    std::thread drainer([&] {
      std::vector<char> sink(size_t{1} << 20);
      while (read(outputPipe[0], sink.data(), sink.size()) > 0) {
      }
      close(outputPipe[0]);
    });
    std::FILE* input = fdopen(inputPipe[0], "rb");
    std::FILE* output = fdopen(outputPipe[1], "wb");
    Y4mInput stream;
    StreamFilterResult result;
    std::string error;
    bool ok = AttachY4mInput(input, &stream, &error);
    if (ok) {
      FrameSource source = InputFrameSource(&stream);
      ok = FilterY4mStream(&source, output, job, StreamFilterRun{}, &result, &error);
    }
    std::fclose(output);
    std::fclose(input);
    feeder.join();
    drainer.join();
    if (!ok) {
      state.SkipWithError(error.c_str());
      break;
    }
    framesDone += result.frames;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(framesDone), benchmark::Counter::kIsRate);
}
BENCHMARK(EndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The plug-in alone through the host records, as the tool calls it. With one
// frame buffer (argument 1) the 12 MB frame stays in cache between calls;
// with several it meets every frame cold, as it does in a stream, where each
// frame is new.
void PluginAlone(benchmark::State& state) {
  const Y4mHeader header = ClipHeader();
  const ConversionPlan plan = MakeConversionPlan(header.format, true);
  std::vector<HostFrameBuffers> buffers(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < buffers.size(); ++i) {
    ResizeHostFrame(&buffers[i], kWidth, kHeight);
    const std::string& frame = ClipFrames()[i % kDistinctFrames];
    ConvertY4mToHost(plan, reinterpret_cast<const uint8_t*>(frame.data()) + 6, buffers[i].edit.data());
  }
  const FilterSettings settings = PluginSettingsForFrame(ShiftJob(), kWidth, kHeight);
  int64_t frame = 0;
  for (auto _ : state) {
    HostFrameBuffers& host = buffers[static_cast<size_t>(frame) % buffers.size()];
    RunPluginOnFrame(settings, &host, frame++);
    benchmark::DoNotOptimize(host.edit.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frame), benchmark::Counter::kIsRate);
}
BENCHMARK(PluginAlone)->ArgName("frame_buffers")->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// Y4M planes to the host format and back, without I/O or the plug-in.
void ConversionRoundTrip(benchmark::State& state) {
  const Y4mHeader header = ClipHeader();
  const ConversionPlan plan = MakeConversionPlan(header.format, true);
  std::vector<uint8_t> planes(Y4mFrameBytes(header.format), 128);
  std::vector<PixelYC> pixels(static_cast<size_t>(kWidth) * kHeight);
  int64_t frames = 0;
  for (auto _ : state) {
    ConvertY4mToHost(plan, planes.data(), pixels.data());
    ConvertHostToY4m(plan, pixels.data(), planes.data());
    benchmark::DoNotOptimize(planes.data());
    ++frames;
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(ConversionRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

void ConversionToHost(benchmark::State& state) {
  const Y4mHeader header = ClipHeader();
  const ConversionPlan plan = MakeConversionPlan(header.format, true);
  std::vector<uint8_t> planes(Y4mFrameBytes(header.format), 128);
  std::vector<PixelYC> pixels(static_cast<size_t>(kWidth) * kHeight);
  for (auto _ : state) {
    ConvertY4mToHost(plan, planes.data(), pixels.data());
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(ConversionToHost)->Unit(benchmark::kMillisecond)->UseRealTime();

void ConversionFromHost(benchmark::State& state) {
  const Y4mHeader header = ClipHeader();
  const ConversionPlan plan = MakeConversionPlan(header.format, true);
  std::vector<uint8_t> planes(Y4mFrameBytes(header.format), 128);
  std::vector<PixelYC> pixels(static_cast<size_t>(kWidth) * kHeight);
  ConvertY4mToHost(plan, planes.data(), pixels.data());
  for (auto _ : state) {
    ConvertHostToY4m(plan, pixels.data(), planes.data());
    benchmark::DoNotOptimize(planes.data());
  }
}
BENCHMARK(ConversionFromHost)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
