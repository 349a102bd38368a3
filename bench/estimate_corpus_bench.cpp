// Accuracy and speed of `zelvane estimate` over generated clips: every clip
// has a known misalignment (or none), is estimated by the real command
// (--json, one clip at a time) and scored. Prints every clip, then per
// category and per group (not coded, coded, clean, telecine; the coded ones
// also by coder) the clips exactly right, within 1/8 on both axes, failed
// and confidently wrong, a calibration table of confidence against
// accuracy, and the seconds of wall time per megapixel-frame (width ×
// height × frames / 10⁶).
//
//   estimate_corpus_bench [--draw=SEED [--count=N] [--scenes]] [--filter=TEXT]
//                         [--progressive-as-frames] [--keep=DIR] [--cache=DIR]
//                         [--list] [Google Benchmark flags]
//
// --scenes draws joined clips instead (DrawJoinedCorpusCases): two or three
// parts with their own misalignment, picture, motion and coding, joined at
// cuts, some joins changing nothing, one part 10 to 20 frames long. Each
// runs through `zelvane estimate --scenes --json` (timed), and each part of
// 20 frames or more through `zelvane estimate --json --frames` alone, as is
// each segment found of 20 frames or more. Scored: the answer of every such
// part against the part alone, of every such segment against its frames
// alone, every change placed within 2 frames of its join, and splits where
// nothing changes.
//
// Without --draw the fixed corpus runs (the one the tests use); --draw runs N
// cases (default 40) drawn at random from SEED instead, each named
// "d<SEED>#<index> <its draw>". --filter runs only the cases whose name or
// category holds TEXT, or one of TEXT's "|"-separated parts (so
// "--draw=3 --count=50 --filter=d3#017" re-runs one).
// --progressive-as-frames codes the drawn progressive clips through MPEG-2
// and H.264 as whole frames rather than as fields (their names gain
// "frames"): the coder then smooths the fields' difference away in part.
// --keep writes the clips into DIR and leaves them there. --cache keeps the
// clips (and converted photographs) in DIR under a hash of everything that
// makes them, and reuses them, so a re-run only estimates. --list prints the
// cases (with their clip files in the cache) and stops. Values may also follow as the next argument.
// The environment variable ZELVANE_TOOL names another build of the tool to
// run instead of the one built beside this benchmark.
//
// Photographs come from Debian's mate-backgrounds and
// plasma-workspace-wallpapers (converted to greyscale PNG with ffmpeg);
// those not installed are left out, and the output says so.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/corpus/clip_corpus.h"
#include "tests/corpus/corpus_coding.h"
#include "tests/corpus/corpus_draw.h"

namespace {

// Raise when the renderer or the coding changes what a description makes,
// so that cached clips are made again.
constexpr const char* kClipRevision = "clips-2";

struct Photograph {
  const char* name;
  const char* path;
};

// Dune and RainDrops first: the fixed corpus's photographs 0 and 1. Then
// photographs of several kinds: bright, soft and foggy, dark, fine texture
// (none mostly empty sky, which leaves nothing to measure).
const Photograph kPhotographs[] = {
    {"Dune", "/usr/share/backgrounds/mate/nature/Dune.jpg"},
    {"RainDrops", "/usr/share/backgrounds/mate/nature/RainDrops.jpg"},
    {"Aqua", "/usr/share/backgrounds/mate/nature/Aqua.jpg"},
    {"Blinds", "/usr/share/backgrounds/mate/nature/Blinds.jpg"},
    {"GreenMeadow", "/usr/share/backgrounds/mate/nature/GreenMeadow.jpg"},
    {"LadyBird", "/usr/share/backgrounds/mate/nature/LadyBird.jpg"},
    {"TwoWings", "/usr/share/backgrounds/mate/nature/TwoWings.jpg"},
    {"Wood", "/usr/share/backgrounds/mate/nature/Wood.jpg"},
    {"YellowFlower", "/usr/share/backgrounds/mate/nature/YellowFlower.jpg"},
    {"BytheWater", "/usr/share/wallpapers/BytheWater/contents/images/2560x1600.jpg"},
    {"ColdRipple", "/usr/share/wallpapers/ColdRipple/contents/images/2560x1600.jpg"},
    {"ColorfulCups", "/usr/share/wallpapers/ColorfulCups/contents/images/2560x1600.jpg"},
    {"EveningGlow", "/usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg"},
    {"FallenLeaf", "/usr/share/wallpapers/FallenLeaf/contents/images/2560x1600.jpg"},
    {"Grey", "/usr/share/wallpapers/Grey/contents/images/2560x1600.jpg"},
    {"OneStandsOut", "/usr/share/wallpapers/OneStandsOut/contents/images/2560x1600.jpg"},
    {"Path", "/usr/share/wallpapers/Path/contents/images/2560x1440.jpg"},
};

struct Options {
  std::string filter;
  std::string keep;
  std::string cache;
  bool draw = false;
  uint32_t seed = 0;
  int32_t count = 40;
  bool list = false;
  // Joined clips through `zelvane estimate --scenes` instead (with --draw).
  bool scenes = false;
  bool progressiveAsFrames = false;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const auto value = [&](const char* flag, std::string* out) {
      const std::string prefix = std::string(flag) + "=";
      if (argument.rfind(prefix, 0) == 0) {
        *out = argument.substr(prefix.size());
        return true;
      }
      if (argument == flag && i + 1 < argc) {
        *out = argv[++i];
        return true;
      }
      return false;
    };
    std::string text;
    if (value("--filter", &options->filter) || value("--keep", &options->keep) || value("--cache", &options->cache)) {
      continue;
    }
    if (argument == "--list") {
      options->list = true;
    } else if (argument == "--scenes") {
      options->scenes = true;
    } else if (argument == "--progressive-as-frames") {
      options->progressiveAsFrames = true;
    } else if (value("--draw", &text)) {
      char* end = nullptr;
      options->seed = static_cast<uint32_t>(std::strtoul(text.c_str(), &end, 10));
      if (text.empty() || *end != 0) return false;
      options->draw = true;
    } else if (value("--count", &text)) {
      char* end = nullptr;
      options->count = static_cast<int32_t>(std::strtol(text.c_str(), &end, 10));
      if (text.empty() || *end != 0 || options->count < 1) return false;
    } else {
      return false;
    }
  }
  return !options->scenes || options->draw;
}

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

uint64_t Fnv1a(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char byte : text) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

// A clip's file in the cache: named by a hash of everything that makes it.
std::string CachedClipPath(const std::filesystem::path& directory, const CorpusCase& c,
                           const std::vector<std::string>& photographPaths) {
  std::string key = std::string(kClipRevision) + "|" + CorpusCaseDescription(c);
  if (c.photograph >= 0 && c.photograph < static_cast<int32_t>(photographPaths.size())) {
    key += "|" + photographPaths[c.photograph];
  }
  char name[40];
  std::snprintf(name, sizeof name, "%016llx.y4m", static_cast<unsigned long long>(Fnv1a(key)));
  return (directory / name).string();
}

// Runs `work(i)` for i in `order` on all cores.
template <typename Work>
void RunOnAllCores(const std::vector<size_t>& order, Work work) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned w = 0; w < threads; ++w) {
    workers.emplace_back([&] {
      for (size_t k = next++; k < order.size(); k = next++) work(order[k]);
    });
  }
  for (std::thread& worker : workers) worker.join();
}

enum class Expectation { kExact, kUncertain, kClean, kReported };

Expectation ExpectationOf(const CorpusCase& c) {
  if (c.misalignmentChanges) return Expectation::kReported;
  if (c.clean) return Expectation::kClean;
  if (c.expectUncertain) return Expectation::kUncertain;
  return Expectation::kExact;
}

bool Coded(const CorpusCase& c) { return c.lossy || c.codec != CorpusCodec::kNone; }

struct Outcome {
  bool ran = false;
  EstimateJson json;
  double seconds = 0.0;
  double megapixelFrames = 0.0;
  // Against the expected correction (none for clean clips).
  bool exact = false;
  bool withinEighth = false;
  bool confident = false;
};

// Exactly right, within 1/8, failed, low confidence where that is the right
// answer, off by more than 1/8 at confidence ≥ 0.5, and nonzero corrections
// at confidence ≥ 0.5 on clean clips.
struct Tally {
  int32_t clips = 0, exact = 0, within = 0, failed = 0, uncertain = 0, confidentWrong = 0, falseCorrections = 0;
  double seconds = 0.0, megapixelFrames = 0.0, slowest = 0.0;
};

void Count(const CorpusCase& c, const Outcome& o, Tally* t) {
  ++t->clips;
  t->seconds += o.seconds;
  t->megapixelFrames += o.megapixelFrames;
  t->slowest = std::max(t->slowest, o.seconds);
  if (!o.ran) {
    ++t->failed;
    return;
  }
  switch (ExpectationOf(c)) {
    case Expectation::kReported:
      return;
    case Expectation::kUncertain:
      ++(o.confident ? t->failed : t->uncertain);
      return;
    case Expectation::kClean:
      if (o.exact) {
        ++t->exact;
      } else if (!o.confident) {
        ++t->uncertain;
      } else {
        ++t->falseCorrections;
        ++t->failed;
      }
      return;
    case Expectation::kExact:
      if (o.exact) ++t->exact;
      if (!o.exact && o.withinEighth) ++t->within;
      if (!o.withinEighth) ++t->failed;
      if (!o.withinEighth && o.confident) ++t->confidentWrong;
      return;
  }
}

const char* Verdict(const CorpusCase& c, const Outcome& o) {
  if (!o.ran) return "ERROR";
  switch (ExpectationOf(c)) {
    case Expectation::kReported:
      return "note";
    case Expectation::kUncertain:
      return o.confident ? "HIGH" : "low";
    case Expectation::kClean:
      return o.exact ? "ok" : o.confident ? "FALSE" : "low";
    case Expectation::kExact:
      break;
  }
  return o.exact ? "ok" : o.withinEighth ? "1/8" : o.confident ? "WRONG" : "FAIL";
}

double Percent(int32_t part, int32_t whole) { return 100.0 * part / std::max(1, whole); }

void PrintClips(const std::vector<CorpusCase>& cases, const std::vector<Outcome>& outcomes) {
  int32_t width = 24;
  for (const CorpusCase& c : cases) width = std::max(width, static_cast<int32_t>(c.name.size()));
  std::printf("\n%-*s %9s %9s %6s %5s %8s %9s  %s\n", width, "clip", "expected", "got", "conf", "", "seconds", "s/MPf",
              "timing");
  for (size_t i = 0; i < cases.size(); ++i) {
    const CorpusCase& c = cases[i];
    const Outcome& o = outcomes[i];
    if (o.megapixelFrames == 0.0) continue;  // filtered out by --benchmark_filter
    char expected[32], got[32];
    if (c.clean) {
      std::snprintf(expected, sizeof expected, "clean");
    } else {
      std::snprintf(expected, sizeof expected, "%d,%d", CorrectionBottomH(c), CorrectionBottomV(c));
    }
    std::snprintf(got, sizeof got, "%d,%d", o.json.bottomH - o.json.topH, o.json.bottomV - o.json.topV);
    std::printf("%-*s %9s %9s %6.2f %5s %8.3f %9.4f  %s%s%s\n", width, c.name.c_str(), expected, got, o.json.confidence,
                Verdict(c, o), o.seconds, o.seconds / o.megapixelFrames, o.json.timing.c_str(),
                o.json.message.empty() ? "" : "  ", o.json.message.c_str());
  }
}

void PrintCategories(const std::vector<CorpusCase>& cases, const std::vector<Outcome>& outcomes) {
  std::map<std::string, Tally> tallies;
  std::vector<std::string> order;
  Tally total;
  for (size_t i = 0; i < cases.size(); ++i) {
    if (outcomes[i].megapixelFrames == 0.0) continue;
    if (tallies.find(cases[i].category) == tallies.end()) order.push_back(cases[i].category);
    Count(cases[i], outcomes[i], &tallies[cases[i].category]);
    Count(cases[i], outcomes[i], &total);
  }
  std::printf("\n%-24s %5s %6s %6s %7s %10s %12s %11s %9s %9s\n", "category", "clips", "exact", "±1/8", "failed",
              "low conf.", "conf. wrong", "false corr.", "s/MPf", "slowest");
  const auto row = [](const std::string& name, const Tally& t) {
    std::printf("%-24s %5d %6d %6d %7d %10d %12d %11d %9.4f %8.2fs\n", name.c_str(), t.clips, t.exact, t.within,
                t.failed, t.uncertain, t.confidentWrong, t.falseCorrections,
                t.seconds / std::max(t.megapixelFrames, 1e-9), t.slowest);
  };
  for (const std::string& name : order) row(name, tallies[name]);
  row("total", total);
}

// Group totals over the clips with a known answer (and the clean ones).
void PrintGroups(const std::vector<CorpusCase>& cases, const std::vector<Outcome>& outcomes) {
  Tally notCoded, coded, clean, telecine;
  // Coded clips by coder, split where its losses grow (MPEG-2 below 8 Mb/s,
  // H.264 at CRF 25 and above).
  std::map<std::string, Tally> byCoder;
  Tally byCoding[2];  // coded as fields, as whole frames
  const auto coderOf = [](const CorpusCase& c) -> std::string {
    switch (c.codec) {
      case CorpusCodec::kDv:
        return "DV";
      case CorpusCodec::kMpeg2:
        return c.codecQuality < 8.0 ? "MPEG-2 < 8 Mb/s" : "MPEG-2 >= 8 Mb/s";
      case CorpusCodec::kH264:
        return c.codecQuality < 25.0 ? "H.264 CRF < 25" : "H.264 CRF >= 25";
      case CorpusCodec::kNone:
        break;
    }
    return "other lossy";
  };
  int32_t scored = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const CorpusCase& c = cases[i];
    const Outcome& o = outcomes[i];
    if (o.megapixelFrames == 0.0) continue;
    const Expectation expectation = ExpectationOf(c);
    if (expectation == Expectation::kClean) Count(c, o, &clean);
    if (expectation != Expectation::kExact) continue;
    ++scored;
    Count(c, o, Coded(c) ? &coded : &notCoded);
    if (Coded(c)) Count(c, o, &byCoder[coderOf(c)]);
    if (Coded(c) && c.codec != CorpusCodec::kNone) Count(c, o, &byCoding[c.codedAsFrames ? 1 : 0]);
    if (c.timing == CorpusTiming::kTelecine) Count(c, o, &telecine);
  }
  const auto accuracy = [](const char* name, const Tally& t) {
    std::printf("%-10s %3d clips: exact %3d (%5.1f %%), within 1/8 %3d (%5.1f %%), confidently wrong %d\n", name,
                t.clips, t.exact, Percent(t.exact, t.clips), t.exact + t.within, Percent(t.exact + t.within, t.clips),
                t.confidentWrong);
  };
  std::printf("\n");
  accuracy("not coded", notCoded);
  accuracy("coded", coded);
  for (const auto& [coder, t] : byCoder) {
    std::printf("  %-17s %3d clips: exact %3d, within 1/8 %3d (%5.1f %%)\n", coder.c_str(), t.clips, t.exact,
                t.exact + t.within, Percent(t.exact + t.within, t.clips));
  }
  for (int32_t asFrames = 0; asFrames < 2; ++asFrames) {
    const Tally& t = byCoding[asFrames];
    if (t.clips == 0) continue;
    std::printf("  %-17s %3d clips: exact %3d, within 1/8 %3d (%5.1f %%)\n", asFrames ? "as whole frames" : "as fields",
                t.clips, t.exact, t.exact + t.within, Percent(t.exact + t.within, t.clips));
  }
  accuracy("telecine", telecine);
  std::printf("%-10s %3d clips: no correction %d, low confidence %d, false corrections %d\n", "clean", clean.clips,
              clean.exact, clean.uncertain, clean.falseCorrections);
  std::printf("confident wrong (off by more than 1/8 at confidence >= 0.5): %d of %d clips with a known misalignment\n",
              notCoded.confidentWrong + coded.confidentWrong, scored);
}

// Whether confidence means what it says: per confidence bin, how many clips
// (with a known misalignment, or clean) and how many of them were right.
void PrintCalibration(const std::vector<CorpusCase>& cases, const std::vector<Outcome>& outcomes) {
  const double edges[] = {0.0, 0.25, 0.5, 0.75, 0.9, 1.0};
  std::printf("\n%-12s %5s %11s %8s\n", "confidence", "clips", "within 1/8", "exact");
  for (int32_t bin = 0; bin < 5; ++bin) {
    int32_t clips = 0, within = 0, exact = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
      const Outcome& o = outcomes[i];
      const Expectation expectation = ExpectationOf(cases[i]);
      if (!o.ran || (expectation != Expectation::kExact && expectation != Expectation::kClean)) continue;
      const double confidence = o.json.confidence;
      if (confidence < edges[bin] || (confidence >= edges[bin + 1] && bin < 4)) continue;
      ++clips;
      within += o.withinEighth ? 1 : 0;
      exact += o.exact ? 1 : 0;
    }
    std::printf("%4.2f-%-7.2f %5d %10.1f%% %7.1f%%\n", edges[bin], edges[bin + 1], clips, Percent(within, clips),
                Percent(exact, clips));
  }
}

const char* ReportedTimingName(CorpusTiming timing) {
  switch (timing) {
    case CorpusTiming::kTopFirst:
      return "interlaced-top-first";
    case CorpusTiming::kBottomFirst:
      return "interlaced-bottom-first";
    case CorpusTiming::kProgressive:
      return "progressive";
    case CorpusTiming::kTelecine:
      return "telecine";
  }
  return "";
}

// Whether the note that the clip's timing contradicts its stream's tag is
// true: of the clips that got it, how many were measured as their true
// timing. The wrong ones are listed, since the note tells the user to retag.
void PrintTimingNotes(const std::vector<CorpusCase>& cases, const std::vector<Outcome>& outcomes) {
  int32_t noted = 0, right = 0;
  std::string wrong;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Outcome& o = outcomes[i];
    if (!o.ran || !o.json.timingContradictsExpected) continue;
    ++noted;
    if (o.json.timing == ReportedTimingName(cases[i].timing)) {
      ++right;
    } else {
      char confidence[16];
      std::snprintf(confidence, sizeof confidence, "%.2f", o.json.confidence);
      wrong += "  " + cases[i].name + ": measured " + o.json.timing + " at confidence " + confidence + "\n";
    }
  }
  std::printf("\ntiming contradicting the tag, noted: %d, the true timing %d\n%s", noted, right, wrong.c_str());
}

void PrintReported(const std::vector<CorpusCase>& cases, const std::vector<Outcome>& outcomes) {
  bool any = false;
  for (size_t i = 0; i < cases.size(); ++i) {
    const CorpusCase& c = cases[i];
    const Outcome& o = outcomes[i];
    if (ExpectationOf(c) != Expectation::kReported || o.megapixelFrames == 0.0) continue;
    if (!any) std::printf("\nmisalignment changing over the clip (reported, not scored):\n");
    any = true;
    std::printf("  %s: first %d,%d then %d,%d; got %d,%d at confidence %.2f  %s\n", c.name.c_str(),
                CorrectionBottomH(c), CorrectionBottomV(c), -c.laterMisalignRight, -c.laterMisalignDown,
                o.json.bottomH - o.json.topH, o.json.bottomV - o.json.topV, o.json.confidence, o.json.message.c_str());
  }
}

void PrintSpeed(const std::vector<CorpusCase>& cases, const std::vector<Outcome>& outcomes) {
  double seconds = 0.0, megapixelFrames = 0.0;
  size_t slowest = cases.size();
  for (size_t i = 0; i < cases.size(); ++i) {
    const Outcome& o = outcomes[i];
    if (o.megapixelFrames == 0.0) continue;
    seconds += o.seconds;
    megapixelFrames += o.megapixelFrames;
    if (cases[i].height >= 1080 && (slowest == cases.size() || o.seconds > outcomes[slowest].seconds)) slowest = i;
  }
  std::printf("\n%.4f s per megapixel-frame over %.1f megapixel-frames (%.1f s of estimating)\n",
              seconds / std::max(megapixelFrames, 1e-9), megapixelFrames, seconds);
  if (slowest < cases.size()) {
    std::printf("slowest 1080 clip: %s, %.2f s (%.4f s/MPf)\n", cases[slowest].name.c_str(), outcomes[slowest].seconds,
                outcomes[slowest].seconds / outcomes[slowest].megapixelFrames);
  }
}

// ---- Joined clips through `zelvane estimate --scenes` ----

struct FoundSegment {
  int64_t first = 0;
  int64_t last = 0;
  // The correction as bottom-field shifts, whichever field carries it.
  int32_t h = 0;
  int32_t v = 0;
  double confidence = 0.0;
  std::string message;
};

bool ParseScenesJson(const std::string& text, std::vector<FoundSegment>* segments) {
  const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  if (list.is_discarded() || !list.is_array()) return false;
  for (const nlohmann::json& object : list) {
    FoundSegment segment;
    try {
      segment.first = object.at("first").get<int64_t>();
      segment.last = object.at("last").get<int64_t>();
      segment.h = object.at("bottom-h").get<int32_t>() - object.at("top-h").get<int32_t>();
      segment.v = object.at("bottom-v").get<int32_t>() - object.at("top-v").get<int32_t>();
      segment.confidence = object.at("confidence").get<double>();
      segment.message = object.at("message").get<std::string>();
    } catch (const nlohmann::json::exception&) {
      return false;
    }
    segments->push_back(segment);
  }
  return true;
}

// Writes the parts' frames one after the other under the first part's
// header; the file appears only once complete.
bool JoinClipFiles(const std::vector<std::string>& parts, const std::string& path, std::string* error) {
  const std::string partial = path + ".partial-" + std::to_string(getpid());
  std::FILE* output = std::fopen(partial.c_str(), "wb");
  if (output == nullptr) {
    *error = "cannot create " + partial;
    return false;
  }
  bool ok = true;
  Y4mHeader first;
  for (size_t i = 0; ok && i < parts.size(); ++i) {
    Y4mInput input;
    ok = OpenY4mInput(parts[i], &input, error) && (i > 0 || WriteY4mHeader(output, input.header, error));
    if (ok && i == 0) first = input.header;
    if (ok && Y4mFrameBytes(input.header.format) != Y4mFrameBytes(first.format)) {
      *error = parts[i] + " has another frame format than " + parts[0];
      ok = false;
    }
    Y4mFrame frame;
    while (ok) {
      const FrameReadResult read = ReadNextY4mFrame(&input, &frame, error);
      if (read == FrameReadResult::kEndOfStream) break;
      ok = read == FrameReadResult::kFrame && WriteY4mFrame(output, frame, error);
    }
    CloseY4mInput(&input);
  }
  ok = std::fclose(output) == 0 && ok;
  std::error_code renamed;
  if (ok) std::filesystem::rename(partial, path, renamed);
  if (!ok || renamed) std::filesystem::remove(partial, renamed);
  return ok && !renamed;
}

// A part long enough for its answer to be compared with `zelvane estimate`
// on the part alone.
constexpr int32_t kComparedPartFrames = 20;
// A change is placed right within this many frames of the join.
constexpr int64_t kPlacementFrames = 2;

struct JoinedOutcome {
  bool ran = false;
  double seconds = 0.0;
  double megapixelFrames = 0.0;
  std::vector<FoundSegment> found;
  // Per part: `zelvane estimate --frames` on the part alone (long parts).
  std::vector<EstimateJson> alone;
  std::vector<char> aloneRan;
  // Per found segment: `zelvane estimate --frames` on the segment's own
  // frames (long segments): where parts with one misalignment were rightly
  // left joined, the segment spans several parts.
  std::vector<EstimateJson> segmentAlone;
  std::vector<char> segmentAloneRan;
};

struct JoinedTally {
  int32_t clips = 0, failed = 0;
  int32_t longParts = 0, sameAsAlone = 0, withinEighthOfAlone = 0, aloneRight = 0, scenesRight = 0;
  int32_t longSegments = 0, segmentsSameAsAlone = 0;
  int32_t changes = 0, placed = 0, sameJoins = 0, splitAtSame = 0, falseSplits = 0;
  int32_t shortParts = 0, shortRight = 0, shortUnknown = 0;
  double seconds = 0.0, megapixelFrames = 0.0;
};

bool Changes(const JoinedCorpusCase& joined, size_t part) {
  const CorpusCase& a = joined.parts[part - 1];
  const CorpusCase& b = joined.parts[part];
  return a.misalignRight != b.misalignRight || a.misalignDown != b.misalignDown;
}

// The found segment that covers most of frames first..last.
const FoundSegment* Covering(const std::vector<FoundSegment>& found, int64_t first, int64_t last) {
  const FoundSegment* best = nullptr;
  int64_t bestOverlap = 0;
  for (const FoundSegment& segment : found) {
    const int64_t overlap = std::min(last, segment.last) - std::max(first, segment.first) + 1;
    if (overlap > bestOverlap) {
      bestOverlap = overlap;
      best = &segment;
    }
  }
  return best;
}

// Scores one clip into `t` and returns its line of verdicts.
std::string ScoreJoined(const JoinedCorpusCase& joined, const JoinedOutcome& o, JoinedTally* t) {
  ++t->clips;
  t->seconds += o.seconds;
  t->megapixelFrames += o.megapixelFrames;
  if (!o.ran) {
    ++t->failed;
    return "ERROR";
  }
  std::string line;
  char part[160];
  for (size_t i = 0; i < o.found.size(); ++i) {
    const FoundSegment& segment = o.found[i];
    if (segment.last - segment.first + 1 < kComparedPartFrames) continue;
    ++t->longSegments;
    const EstimateJson& alone = o.segmentAlone[i];
    const bool same =
        o.segmentAloneRan[i] && segment.h == alone.bottomH - alone.topH && segment.v == alone.bottomV - alone.topV;
    t->segmentsSameAsAlone += same ? 1 : 0;
    if (!same) {
      std::snprintf(part, sizeof part, " {segment %lld-%lld got %d,%d, alone %d,%d}",
                    static_cast<long long>(segment.first), static_cast<long long>(segment.last), segment.h, segment.v,
                    alone.bottomH - alone.topH, alone.bottomV - alone.topV);
      line += part;
    }
  }
  for (size_t i = 0; i < joined.parts.size(); ++i) {
    const CorpusCase& c = joined.parts[i];
    const int64_t first = JoinedPartStart(joined, i);
    const int64_t last = first + c.frames - 1;
    const FoundSegment* segment = Covering(o.found, first, last);
    const int32_t h = segment ? segment->h : 0, v = segment ? segment->v : 0;
    const bool right = segment && h == CorrectionBottomH(c) && v == CorrectionBottomV(c);
    if (c.frames >= kComparedPartFrames) {
      ++t->longParts;
      const EstimateJson& alone = o.alone[i];
      const int32_t aloneH = alone.bottomH - alone.topH, aloneV = alone.bottomV - alone.topV;
      const bool same = o.aloneRan[i] && segment && h == aloneH && v == aloneV;
      const bool within = o.aloneRan[i] && segment && std::abs(h - aloneH) <= 1 && std::abs(v - aloneV) <= 1;
      t->sameAsAlone += same ? 1 : 0;
      t->withinEighthOfAlone += within ? 1 : 0;
      t->aloneRight += o.aloneRan[i] && aloneH == CorrectionBottomH(c) && aloneV == CorrectionBottomV(c) ? 1 : 0;
      t->scenesRight += right ? 1 : 0;
      std::snprintf(part, sizeof part, " [%lld-%lld true %d,%d alone %d,%d got %d,%d %s]",
                    static_cast<long long>(first), static_cast<long long>(last), CorrectionBottomH(c),
                    CorrectionBottomV(c), aloneH, aloneV, h, v,
                    same     ? "same"
                    : within ? "1/8"
                             : "DIFFERS");
    } else {
      ++t->shortParts;
      t->shortRight += right ? 1 : 0;
      const bool unknown = segment && segment->confidence < 0.05 && segment->h == 0 && segment->v == 0;
      t->shortUnknown += unknown ? 1 : 0;
      std::snprintf(part, sizeof part, " [%lld-%lld short, true %d,%d got %d,%d%s]", static_cast<long long>(first),
                    static_cast<long long>(last), CorrectionBottomH(c), CorrectionBottomV(c), h, v,
                    right     ? ""
                    : unknown ? " unknown"
                              : " wrong");
    }
    line += part;
  }
  std::vector<int64_t> changes, sameJoins, boundaries;
  for (size_t i = 1; i < joined.parts.size(); ++i) {
    (Changes(joined, i) ? changes : sameJoins).push_back(JoinedPartStart(joined, i));
  }
  for (size_t i = 1; i < o.found.size(); ++i) boundaries.push_back(o.found[i].first);
  const auto near = [](const std::vector<int64_t>& frames, int64_t frame) {
    return std::any_of(frames.begin(), frames.end(),
                       [&](int64_t f) { return std::abs(f - frame) <= kPlacementFrames; });
  };
  line += " changes at";
  for (int64_t change : changes) {
    ++t->changes;
    const bool placed = near(boundaries, change);
    t->placed += placed ? 1 : 0;
    line += " " + std::to_string(change) + (placed ? "" : " MISSED");
  }
  for (int64_t join : sameJoins) {
    ++t->sameJoins;
    const bool split = near(boundaries, join);
    t->splitAtSame += split ? 1 : 0;
    line += " same@" + std::to_string(join) + (split ? " SPLIT" : "");
  }
  line += "; found at";
  for (int64_t boundary : boundaries) {
    const bool falseSplit = !near(changes, boundary);
    t->falseSplits += falseSplit ? 1 : 0;
    line += " " + std::to_string(boundary) + (falseSplit ? " FALSE" : "");
  }
  return line;
}

int RunJoinedScenes(const Options& options, const std::filesystem::path& directory, bool temporary,
                    const std::vector<std::string>& names, const std::vector<std::string>& photographPaths) {
  std::vector<JoinedCorpusCase> joined;
  for (JoinedCorpusCase& j : DrawJoinedCorpusCases(options.seed, options.count, names)) {
    if (options.filter.empty() || j.name.find(options.filter) != std::string::npos) joined.push_back(std::move(j));
  }
  std::vector<std::vector<std::string>> partPaths(joined.size());
  std::vector<std::string> paths(joined.size());
  std::vector<std::pair<size_t, size_t>> missing;
  for (size_t i = 0; i < joined.size(); ++i) {
    std::string key = "joined";
    for (size_t p = 0; p < joined[i].parts.size(); ++p) {
      const CorpusCase& c = joined[i].parts[p];
      partPaths[i].push_back(
          options.cache.empty() ? (directory / ("part" + std::to_string(i) + "-" + std::to_string(p) + ".y4m")).string()
                                : CachedClipPath(directory, c, photographPaths));
      key += "|" + partPaths[i].back();
      if (!std::filesystem::exists(partPaths[i].back())) missing.emplace_back(i, p);
    }
    char name[48];
    std::snprintf(name, sizeof name, "joined-%016llx.y4m", static_cast<unsigned long long>(Fnv1a(key)));
    paths[i] = (directory / name).string();
  }
  if (options.list) {
    for (size_t i = 0; i < joined.size(); ++i) std::printf("%s  %s\n", joined[i].name.c_str(), paths[i].c_str());
    if (temporary) std::filesystem::remove_all(directory);
    return 0;
  }
  std::atomic<bool> failed{false};
  std::vector<size_t> order(missing.size());
  std::iota(order.begin(), order.end(), size_t{0});
  const auto renderStart = std::chrono::steady_clock::now();
  RunOnAllCores(order, [&](size_t k) {
    const auto [i, p] = missing[k];
    std::string error;
    if (!std::filesystem::exists(partPaths[i][p]) && !MakeCorpusClipFile(joined[i].parts[p], partPaths[i][p], &error)) {
      std::fprintf(stderr, "%s: %s\n", joined[i].parts[p].name.c_str(), error.c_str());
      failed = true;
    }
  });
  std::vector<size_t> everyClip(joined.size());
  std::iota(everyClip.begin(), everyClip.end(), size_t{0});
  RunOnAllCores(everyClip, [&](size_t i) {
    std::string error;
    if (!failed && !std::filesystem::exists(paths[i]) && !JoinClipFiles(partPaths[i], paths[i], &error)) {
      std::fprintf(stderr, "%s: %s\n", joined[i].name.c_str(), error.c_str());
      failed = true;
    }
  });
  std::printf("made %zu parts in %.1f s\n", missing.size(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - renderStart).count());
  if (failed) return 1;
  if (!missing.empty()) sync();

  const std::string tool = std::getenv("ZELVANE_TOOL") ? std::getenv("ZELVANE_TOOL") : ZELVANE_TOOL_PATH;
  std::vector<JoinedOutcome> outcomes(joined.size());
  for (size_t i = 0; i < joined.size(); ++i) {
    const std::string name = "scenes/" + joined[i].name;
    benchmark::RegisterBenchmark(
        name.c_str(),
        [&, i](benchmark::State& state) {
          JoinedOutcome& outcome = outcomes[i];
          const CorpusCase& format = joined[i].parts.front();
          const int32_t frames = JoinedPartStart(joined[i], joined[i].parts.size());
          for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            int status = -1;
            const std::string out = RunCapture(tool + " estimate --scenes --json '" + paths[i] + "'", &status);
            outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime(outcome.seconds);
            outcome.found.clear();
            outcome.ran = status == 0 && ParseScenesJson(out, &outcome.found);
          }
          outcome.megapixelFrames = static_cast<double>(format.width) * format.height * frames / 1e6;
          // Untimed: each long part alone, as `zelvane estimate --frames` measures it.
          outcome.alone.assign(joined[i].parts.size(), EstimateJson{});
          outcome.aloneRan.assign(joined[i].parts.size(), 0);
          for (size_t p = 0; p < joined[i].parts.size(); ++p) {
            if (joined[i].parts[p].frames < kComparedPartFrames) continue;
            const int32_t first = JoinedPartStart(joined[i], p);
            const std::string range =
                std::to_string(first) + ":" + std::to_string(first + joined[i].parts[p].frames - 1);
            int status = -1;
            const std::string out =
                RunCapture(tool + " estimate --json --frames " + range + " '" + paths[i] + "'", &status);
            outcome.aloneRan[p] = status == 0 && ParseEstimateJson(out, &outcome.alone[p]);
          }
          outcome.segmentAlone.assign(outcome.found.size(), EstimateJson{});
          outcome.segmentAloneRan.assign(outcome.found.size(), 0);
          for (size_t f = 0; f < outcome.found.size(); ++f) {
            const FoundSegment& segment = outcome.found[f];
            if (segment.last - segment.first + 1 < kComparedPartFrames) continue;
            const std::string range = std::to_string(segment.first) + ":" + std::to_string(segment.last);
            int status = -1;
            const std::string out =
                RunCapture(tool + " estimate --json --frames " + range + " '" + paths[i] + "'", &status);
            outcome.segmentAloneRan[f] = status == 0 && ParseEstimateJson(out, &outcome.segmentAlone[f]);
          }
          state.counters["s/MPf"] = outcome.seconds / outcome.megapixelFrames;
        })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  JoinedTally tally;
  std::printf("\n");
  for (size_t i = 0; i < joined.size(); ++i) {
    if (outcomes[i].megapixelFrames == 0.0) continue;
    const std::string verdicts = ScoreJoined(joined[i], outcomes[i], &tally);
    std::printf("%s\n   %.2f s:%s\n", joined[i].name.c_str(), outcomes[i].seconds, verdicts.c_str());
  }
  std::printf("\n%d joined clips (%d failed to run), seed %u\n", tally.clips, tally.failed, options.seed);
  std::printf("parts of %d frames or more: %d; same answer as estimate on the part alone %d (%.1f %%), within 1/8 %d\n",
              kComparedPartFrames, tally.longParts, tally.sameAsAlone, Percent(tally.sameAsAlone, tally.longParts),
              tally.withinEighthOfAlone);
  std::printf("  right against the true misalignment: --scenes %d, estimate on the part alone %d\n", tally.scenesRight,
              tally.aloneRight);
  std::printf(
      "segments found of %d frames or more: %d; same answer as estimate on the segment's frames alone %d "
      "(%.1f %%)\n",
      kComparedPartFrames, tally.longSegments, tally.segmentsSameAsAlone,
      Percent(tally.segmentsSameAsAlone, tally.longSegments));
  std::printf("changes: %d; placed within %lld frames of the join %d (%.1f %%)\n", tally.changes,
              static_cast<long long>(kPlacementFrames), tally.placed, Percent(tally.placed, tally.changes));
  std::printf("joins that change nothing: %d; split there %d\n", tally.sameJoins, tally.splitAtSame);
  std::printf("splits not at a change (within %lld frames): %d\n", static_cast<long long>(kPlacementFrames),
              tally.falseSplits);
  std::printf("short parts (under %d frames): %d; right %d, marked unknown %d\n", kComparedPartFrames, tally.shortParts,
              tally.shortRight, tally.shortUnknown);
  std::printf("%.4f s per megapixel-frame for estimate --scenes over %.1f megapixel-frames\n",
              tally.seconds / std::max(tally.megapixelFrames, 1e-9), tally.megapixelFrames);
  if (temporary) std::filesystem::remove_all(directory);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: estimate_corpus_bench [--draw=SEED [--count=N] [--scenes] [--progressive-as-frames]] "
                 "[--filter=TEXT] [--keep=DIR] "
                 "[--cache=DIR] [--list] [Google Benchmark flags]\n");
    return 2;
  }
  std::filesystem::path directory;
  const bool temporary = options.keep.empty() && options.cache.empty();
  if (!temporary) {
    directory = options.keep.empty() ? options.cache : options.keep;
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

  // The photographs as greyscale PNG, converted once per directory.
  const size_t photographCount = std::size(kPhotographs);
  std::vector<std::string> pngs(photographCount);
  std::vector<char> converted(photographCount, 0);
  std::vector<size_t> everyPhotograph(photographCount);
  std::iota(everyPhotograph.begin(), everyPhotograph.end(), size_t{0});
  RunOnAllCores(everyPhotograph, [&](size_t i) {
    pngs[i] = (directory / (std::string("photo-") + kPhotographs[i].name + ".png")).string();
    if (std::filesystem::exists(pngs[i])) {
      converted[i] = 1;
      return;
    }
    // Named by the process: draws sharing a cache convert side by side.
    const std::string partial = pngs[i] + ".partial-" + std::to_string(getpid()) + ".png";
    const std::string command = std::string("ffmpeg -v error -y -i '") + kPhotographs[i].path + "' -vf format=gray '" +
                                partial + "' </dev/null 2>/dev/null";
    if (std::filesystem::exists(kPhotographs[i].path) && std::system(command.c_str()) == 0) {
      std::error_code renamed;
      std::filesystem::rename(partial, pngs[i], renamed);
      converted[i] = !renamed;
    }
  });

  std::vector<CorpusCase> all;
  std::vector<std::string> photographPaths;  // as given to SetCorpusPhotographs, for the cache key
  if (options.draw) {
    std::vector<std::string> names;
    for (size_t i = 0; i < photographCount; ++i) {
      if (!converted[i]) continue;
      names.push_back(kPhotographs[i].name);
      photographPaths.push_back(kPhotographs[i].path);
    }
    std::vector<std::string> usable;
    for (size_t i = 0; i < photographCount; ++i) {
      if (converted[i]) usable.push_back(pngs[i]);
    }
    SetCorpusPhotographs(usable);
    std::vector<size_t> everyUsable(usable.size());
    std::iota(everyUsable.begin(), everyUsable.end(), size_t{0});
    RunOnAllCores(everyUsable, [](size_t i) { CorpusPhotographLoads(static_cast<int32_t>(i)); });
    std::printf("photographs: %zu of %zu installed (mate-backgrounds, plasma-workspace-wallpapers)\n", names.size(),
                photographCount);
    if (options.scenes) return RunJoinedScenes(options, directory, temporary, names, photographPaths);
    all = DrawCorpusCases(options.seed, options.count, names);
    for (CorpusCase& c : all) {
      const bool framesCoder = c.codec == CorpusCodec::kMpeg2 || c.codec == CorpusCodec::kH264;
      if (options.progressiveAsFrames && framesCoder && c.timing == CorpusTiming::kProgressive) {
        c.codedAsFrames = true;
        c.name += " frames";
      }
    }
  } else {
    const bool withPhotographs = converted[0] && converted[1];
    if (withPhotographs) {
      SetCorpusPhotographs({pngs[0], pngs[1]});
      photographPaths = {kPhotographs[0].path, kPhotographs[1].path};
    }
    std::printf("photographs: %s\n", withPhotographs ? "Dune.jpg and RainDrops.jpg of mate-backgrounds"
                                                     : "not installed (mate-backgrounds); photograph cases left out");
    all = FullCorpus();
    if (withPhotographs) {
      for (CorpusCase& c : PhotographCorpus()) all.push_back(std::move(c));
    }
  }
  std::vector<CorpusCase> cases;
  for (CorpusCase& c : all) {
    // "a|b" keeps the cases that hold a or b.
    bool kept = options.filter.empty();
    for (size_t from = 0; !kept && from <= options.filter.size();) {
      const size_t bar = std::min(options.filter.find('|', from), options.filter.size());
      const std::string part = options.filter.substr(from, bar - from);
      kept = !part.empty() && (c.name.find(part) != std::string::npos || c.category.find(part) != std::string::npos);
      from = bar + 1;
    }
    if (kept) cases.push_back(std::move(c));
  }

  // Clip files: under a hash of the whole description in the cache, made
  // where missing, the largest first, on all cores.
  std::vector<std::string> paths(cases.size());
  std::vector<size_t> missing;
  for (size_t i = 0; i < cases.size(); ++i) {
    if (options.cache.empty()) {
      paths[i] = (directory / ("clip" + std::to_string(i) + ".y4m")).string();
      missing.push_back(i);
      continue;
    }
    paths[i] = CachedClipPath(directory, cases[i], photographPaths);
    if (!std::filesystem::exists(paths[i])) missing.push_back(i);
  }
  if (options.list) {
    for (const CorpusCase& c : cases) {
      char expected[32];
      std::snprintf(expected, sizeof expected, "%d,%d", CorrectionBottomH(c), CorrectionBottomV(c));
      std::printf("%-9s %-24s %s%s%s\n", c.clean ? "clean" : expected, c.category.c_str(), c.name.c_str(),
                  options.cache.empty() ? "" : "  ", options.cache.empty() ? "" : paths[&c - cases.data()].c_str());
    }
    if (temporary) std::filesystem::remove_all(directory);
    return 0;
  }

  const auto cost = [&](size_t i) {
    const CorpusCase& c = cases[i];
    return static_cast<double>(c.width) * c.height * c.frames * c.blurTaps * (Coded(c) ? 1.5 : 1.0);
  };
  std::sort(missing.begin(), missing.end(), [&](size_t a, size_t b) { return cost(a) > cost(b); });
  std::atomic<bool> failed{false};
  const auto renderStart = std::chrono::steady_clock::now();
  RunOnAllCores(missing, [&](size_t i) {
    std::string error;
    if (!MakeCorpusClipFile(cases[i], paths[i], &error)) {
      std::fprintf(stderr, "%s: %s\n", cases[i].name.c_str(), error.c_str());
      failed = true;
    }
  });
  std::printf("made %zu clips (%zu reused) in %.1f s on %u threads\n", missing.size(), cases.size() - missing.size(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - renderStart).count(),
              std::max(1u, std::thread::hardware_concurrency()));
  if (failed) return 1;
  // A fresh draw leaves gigabytes of clips still being written out: a
  // command timed meanwhile reads against that traffic (a 1080 clip of 0.65 s
  // took 3.5 s so).
  if (!missing.empty()) sync();

  // Each clip is one Google Benchmark run of the whole command, timed from
  // start to exit; the verdicts are printed after the timings.
  std::vector<Outcome> outcomes(cases.size());
  // ZELVANE_TOOL names another build of the tool to time and score.
  const std::string tool = std::getenv("ZELVANE_TOOL") ? std::getenv("ZELVANE_TOOL") : ZELVANE_TOOL_PATH;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string name = "estimate/" + cases[i].category + "/" + cases[i].name;
    benchmark::RegisterBenchmark(
        name.c_str(),
        [&, i](benchmark::State& state) {
          const CorpusCase& c = cases[i];
          Outcome& outcome = outcomes[i];
          const std::string command = tool + " estimate --json '" + paths[i] + "'";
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
          outcome.confident = outcome.ran && outcome.json.confidence >= 0.5;
          state.counters["s/MPf"] = outcome.seconds / outcome.megapixelFrames;
          state.counters["confidence"] = outcome.json.confidence;
          state.counters["exact"] = outcome.exact ? 1 : 0;
        })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  PrintClips(cases, outcomes);
  PrintCategories(cases, outcomes);
  PrintGroups(cases, outcomes);
  PrintCalibration(cases, outcomes);
  PrintTimingNotes(cases, outcomes);
  PrintReported(cases, outcomes);
  PrintSpeed(cases, outcomes);
  if (temporary) std::filesystem::remove_all(directory);
  return 0;
}
