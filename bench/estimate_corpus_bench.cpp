// Accuracy and speed of `zelvane estimate` over the generated corpus: every
// clip is rendered with a known misalignment, estimated by the real command
// (--json), and scored. Prints per category: clips exactly right, within 1/8
// on both axes, failed, and the seconds of wall time per megapixel-frame
// (width × height × frames / 10⁶); then the totals.
//
//   estimate_corpus_bench [--filter=TEXT] [--keep=DIR]
//
// --filter runs only the cases whose name or category holds TEXT; --keep
// writes the clips into DIR and leaves them there. The photograph cases run
// where Debian's mate-backgrounds photographs are installed (converted to
// PNG with ffmpeg); otherwise they are left out, and the output says so.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "tests/corpus/clip_corpus.h"

namespace {

struct Outcome {
  bool ran = false;
  EstimateJson json;
  double seconds = 0.0;
  double megapixelFrames = 0.0;
  bool exact = false;
  bool withinEighth = false;
  bool uncertainAsExpected = false;
};

std::string RunCapture(const std::string& command, int* status) {
  std::string out;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  *status = pclose(pipe);
  return out;
}

// Photographs of Debian's mate-backgrounds package: grass against the sea,
// and leaves with raindrops.
const char* kPhotographs[] = {
    "/usr/share/backgrounds/mate/nature/Dune.jpg",
    "/usr/share/backgrounds/mate/nature/RainDrops.jpg",
};

// Replaces a Y4M clip by its interlaced MPEG-2 encode (about 6 Mbit/s at
// 720×480), decoded again.
bool CompressAndDecode(const std::string& path) {
  const std::string coded = path + ".m2v";
  const std::string command = "ffmpeg -v error -y -i '" + path +
                              "' -c:v mpeg2video -b:v 6M -maxrate 8M -bufsize 2M -flags +ildct+ilme -top 1 '" + coded +
                              "' </dev/null && ffmpeg -v error -y -i '" + coded +
                              "' -f yuv4mpegpipe -pix_fmt yuv420p '" + path + "' </dev/null && rm -f '" + coded + "'";
  return std::system(command.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string filter;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--filter=", 0) == 0) {
      filter = argument.substr(9);
    } else if (argument.rfind("--keep=", 0) == 0) {
      keep = argument.substr(7);
    } else {
      std::fprintf(stderr, "usage: estimate_corpus_bench [--filter=TEXT] [--keep=DIR] [Google Benchmark flags]\n");
      return 2;
    }
  }
  std::filesystem::path directory;
  if (!keep.empty()) {
    directory = keep;
    std::filesystem::create_directories(directory);
  } else {
    const std::filesystem::path pattern = std::filesystem::temp_directory_path() / "zelvane-corpus-XXXXXX";
    std::string name = pattern.string();
    if (mkdtemp(name.data()) == nullptr) {
      std::fprintf(stderr, "cannot create a temporary directory\n");
      return 1;
    }
    directory = name;
  }

  std::vector<std::string> photographs;
  for (const char* jpeg : kPhotographs) {
    const std::string png = (directory / ("photo" + std::to_string(photographs.size()) + ".png")).string();
    const std::string command =
        std::string("ffmpeg -v error -y -i '") + jpeg + "' -vf format=gray '" + png + "' </dev/null 2>/dev/null";
    if (!std::filesystem::exists(jpeg) || std::system(command.c_str()) != 0) break;
    photographs.push_back(png);
  }
  SetCorpusPhotographs(photographs);
  const bool withPhotographs = CorpusPhotographLoads(0) && CorpusPhotographLoads(1);
  std::printf("photographs: %s\n", withPhotographs ? "Dune.jpg and RainDrops.jpg of mate-backgrounds"
                                                   : "not installed (mate-backgrounds); photograph cases left out");

  std::vector<CorpusCase> cases;
  std::vector<CorpusCase> all = FullCorpus();
  if (withPhotographs) {
    for (CorpusCase& c : PhotographCorpus()) all.push_back(std::move(c));
  }
  for (CorpusCase& c : all) {
    if (filter.empty() || c.name.find(filter) != std::string::npos || c.category.find(filter) != std::string::npos) {
      cases.push_back(std::move(c));
    }
  }

  // Render the clips on four threads.
  std::vector<std::string> paths(cases.size());
  std::atomic<size_t> nextCase{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> workers;
  for (int32_t w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      for (size_t i = nextCase++; i < cases.size(); i = nextCase++) {
        paths[i] = (directory / ("clip" + std::to_string(i) + ".y4m")).string();
        std::string error;
        if (!WriteCorpusClip(cases[i], paths[i], &error)) {
          std::fprintf(stderr, "%s\n", error.c_str());
          failed = true;
        } else if (cases[i].lossy && !CompressAndDecode(paths[i])) {
          std::fprintf(stderr, "ffmpeg could not encode and decode %s\n", paths[i].c_str());
          failed = true;
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  if (failed) return 1;

  // Each clip is one Google Benchmark run of the whole command, timed from
  // start to exit; the verdicts are printed after the timings.
  std::vector<Outcome> outcomes(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string name = "estimate/" + cases[i].category + "/" + cases[i].name;
    benchmark::RegisterBenchmark(name.c_str(), [&, i](benchmark::State& state) {
      const CorpusCase& c = cases[i];
      Outcome& outcome = outcomes[i];
      const std::string command = std::string(ZELVANE_TOOL_PATH) + " estimate --json '" + paths[i] + "'";
      for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int status = -1;
        const std::string out = RunCapture(command, &status);
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(outcome.seconds);
        outcome.ran = status == 0 && ParseEstimateJson(out, &outcome.json);
      }
      outcome.megapixelFrames = static_cast<double>(c.width) * c.height * c.frames / 1e6;
      const int32_t errorH = outcome.json.bottomH - outcome.json.topH - CorrectionBottomH(c);
      const int32_t errorV = outcome.json.bottomV - outcome.json.topV - CorrectionBottomV(c);
      outcome.exact = outcome.ran && errorH == 0 && errorV == 0;
      outcome.withinEighth = outcome.ran && std::abs(errorH) <= 1 && std::abs(errorV) <= 1;
      outcome.uncertainAsExpected = outcome.ran && outcome.json.confidence < 0.5;
      state.counters["s/MPf"] = outcome.seconds / outcome.megapixelFrames;
      state.counters["confidence"] = outcome.json.confidence;
      state.counters["exact"] = outcome.exact ? 1 : 0;
    })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%-40s %9s %9s %6s %5s %8s %9s  %s\n", "clip", "expected", "got", "conf", "", "seconds", "s/MPf",
              "timing");
  for (size_t i = 0; i < cases.size(); ++i) {
    const CorpusCase& c = cases[i];
    const Outcome& outcome = outcomes[i];
    if (outcome.megapixelFrames == 0.0) continue;  // filtered out by --benchmark_filter
    const char* verdict = !outcome.ran                                ? "ERROR"
                          : c.expectUncertain                         ? (outcome.uncertainAsExpected ? "low" : "HIGH")
                          : outcome.exact                             ? "ok"
                          : outcome.withinEighth                      ? "1/8"
                                                                      : "FAIL";
    char expected[32], got[32];
    std::snprintf(expected, sizeof expected, "%d,%d", CorrectionBottomH(c), CorrectionBottomV(c));
    std::snprintf(got, sizeof got, "%d,%d", outcome.json.bottomH - outcome.json.topH,
                  outcome.json.bottomV - outcome.json.topV);
    std::printf("%-40s %9s %9s %6.2f %5s %8.3f %9.4f  %s%s%s\n", c.name.c_str(), expected, got,
                outcome.json.confidence, verdict, outcome.seconds, outcome.seconds / outcome.megapixelFrames,
                outcome.json.timing.c_str(), outcome.json.message.empty() ? "" : "  ",
                outcome.json.message.c_str());
  }

  struct Tally {
    int32_t clips = 0, scored = 0, exact = 0, within = 0, failed = 0, uncertain = 0, confidentWrong = 0;
    double seconds = 0.0, megapixelFrames = 0.0, slowest = 0.0;
  };
  std::map<std::string, Tally> tallies;
  std::vector<std::string> order;
  Tally total;
  for (size_t i = 0; i < cases.size(); ++i) {
    const CorpusCase& c = cases[i];
    const Outcome& o = outcomes[i];
    if (o.megapixelFrames == 0.0) continue;
    if (tallies.find(c.category) == tallies.end()) order.push_back(c.category);
    for (Tally* t : {&tallies[c.category], &total}) {
      ++t->clips;
      t->seconds += o.seconds;
      t->megapixelFrames += o.megapixelFrames;
      t->slowest = std::max(t->slowest, o.seconds);
      if (c.expectUncertain) {
        if (o.uncertainAsExpected) ++t->uncertain;
        else ++t->failed;
        continue;
      }
      ++t->scored;
      if (o.exact) ++t->exact;
      if (!o.exact && o.withinEighth) ++t->within;
      if (!o.withinEighth) ++t->failed;
      if (!o.exact && o.json.confidence >= 0.5) ++t->confidentWrong;
    }
  }
  std::printf("\n%-22s %5s %6s %6s %7s %10s %12s %9s %9s\n", "category", "clips", "exact", "±1/8", "failed",
              "low conf.", "conf. wrong", "s/MPf", "slowest");
  const auto row = [](const std::string& name, const Tally& t) {
    std::printf("%-22s %5d %6d %6d %7d %10d %12d %9.4f %8.2fs\n", name.c_str(), t.clips, t.exact, t.within, t.failed,
                t.uncertain, t.confidentWrong, t.seconds / std::max(t.megapixelFrames, 1e-9), t.slowest);
  };
  for (const std::string& name : order) row(name, tallies[name]);
  row("total", total);
  const int32_t scored = total.scored;
  std::printf("\nexact %d of %d scored clips (%.1f %%), within 1/8 %d, failed %d; %.4f s per megapixel-frame over "
              "%.1f megapixel-frames\n",
              total.exact, scored, 100.0 * total.exact / std::max(1, scored), total.exact + total.within,
              total.failed, total.seconds / std::max(total.megapixelFrames, 1e-9), total.megapixelFrames);
  if (keep.empty()) std::filesystem::remove_all(directory);
  return 0;
}
