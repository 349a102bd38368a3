// Whether `zelvane estimate --scenes -` keeps up with the ffmpeg that feeds
// it: a 720x480 stream (10 minutes by default, about 18,000 frames) made by
// ffmpeg is timed three ways, interleaved in each iteration:
//   ffmpeg alone, writing the stream to /dev/null;
//   ffmpeg into a pipe that dd drains (what any reader of a pipe costs);
//   ffmpeg into `zelvane estimate --scenes -`.
// The benchmark's time is the last one; the counters give it and dd as
// ratios to ffmpeg alone (the aim: scenes/ffmpeg at most 1.5), and the
// machine's one-minute load average as the run ended (the machine may be
// shared: say what it was doing beside).
//
// Streams: "windows", windows cut from ffmpeg's testsrc2 that jump to
// another place every 4 seconds (a cut) and pan in between; "decoded", the
// same pictures as interlaced MPEG-2 at 8 Mb/s, decoded by the feeding
// ffmpeg as a capture would be (encoded once into a temporary file, not
// timed).
//
//   scene_scan_bench [--benchmark_repetitions=N] [Google Benchmark flags]
//   ZELVANE_SCENE_BENCH_SECONDS=60   a shorter stream
//   ZELVANE_TOOL=PATH                another build of the tool
// Without ffmpeg on the PATH every run is skipped with a message.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

int32_t StreamSeconds() {
  const char* text = std::getenv("ZELVANE_SCENE_BENCH_SECONDS");
  const int32_t seconds = text != nullptr ? std::atoi(text) : 600;
  return seconds > 0 ? seconds : 600;
}

const char* kWindows =
    "testsrc2=s=1440x960:r=30000/1001,"
    "crop=720:480:x='mod(floor(t/4)*337+t*9,720)':y='mod(floor(t/4)*211,480)',setfield=tff";

// The one-minute load average, or -1 where the system does not say.
double LoadAverage() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return -1.0;
  double load = -1.0;
  if (std::fscanf(file, "%lf", &load) != 1) load = -1.0;
  std::fclose(file);
  return load;
}

bool FfmpegPresent() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

double TimedShell(const std::string& command, bool* ok) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(("bash -o pipefail -c \"" + command + "\"").c_str());
  *ok = *ok && status == 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The ffmpeg command that writes the stream as Y4M to standard output.
std::string Feeder(const std::string& source) {
  const std::string length = " -t " + std::to_string(StreamSeconds());
  if (source == "windows") {
    return "ffmpeg -v error -nostdin -f lavfi -i \\\"" + std::string(kWindows) + "\\\"" + length + " -f yuv4mpegpipe -";
  }
  static const std::string coded = [&] {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zelvane-scene-bench-" + std::to_string(getpid()) + ".mpg");
    const std::string encode = "ffmpeg -v error -nostdin -y -f lavfi -i \"" + std::string(kWindows) + "\"" + length +
                               " -c:v mpeg2video -b:v 8M -flags +ildct+ilme -top 1 '" + path.string() + "'";
    return std::system(encode.c_str()) == 0 ? path.string() : std::string();
  }();
  if (coded.empty()) return "";
  return "ffmpeg -v error -nostdin -i '" + coded + "' -vf setfield=tff -f yuv4mpegpipe -";
}

void KeepsUpWithFfmpeg(benchmark::State& state, const std::string& source) {
  if (!FfmpegPresent()) {
    state.SkipWithError("ffmpeg not found on the PATH: install it (scripts/install-deps.sh) to run this benchmark");
    return;
  }
  const std::string feeder = Feeder(source);
  if (feeder.empty()) {
    state.SkipWithError("ffmpeg could not encode the stream");
    return;
  }
  const std::string tool = std::getenv("ZELVANE_TOOL") ? std::getenv("ZELVANE_TOOL") : ZELVANE_TOOL_PATH;
  double alone = 0.0, drained = 0.0, scenes = 0.0;
  bool ok = true;
  for (auto _ : state) {
    alone = TimedShell(feeder + " >/dev/null", &ok);
    drained = TimedShell(feeder + " | dd bs=1M of=/dev/null status=none", &ok);
    scenes = TimedShell(feeder + " | " + tool + " estimate --scenes - >/dev/null", &ok);
    state.SetIterationTime(scenes);
  }
  if (!ok) {
    state.SkipWithError("a command failed");
    return;
  }
  state.counters["ffmpeg_s"] = alone;
  state.counters["dd_ratio"] = drained / alone;
  state.counters["scenes_ratio"] = scenes / alone;
  state.counters["frames"] = StreamSeconds() * 30000.0 / 1001.0;
  state.counters["load"] = LoadAverage();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const char* source : {"windows", "decoded"}) {
    benchmark::RegisterBenchmark((std::string("scenes_from_ffmpeg/") + source).c_str(),
                                 [source](benchmark::State& state) { KeepsUpWithFfmpeg(state, source); })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
    if (entry.path().filename().string() == "zelvane-scene-bench-" + std::to_string(getpid()) + ".mpg") {
      std::filesystem::remove(entry.path());
    }
  }
  return 0;
}
