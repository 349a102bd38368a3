/*
 * Implements `zelvane estimate` and `zelvane --auto`. Both sample frame pairs from a Y4M clip,
 * pass their luma to EstimateFieldMisalignment, turn the result into track-bar shifts, and measure
 * combing before and after running the plug-in on a few sampled frames. Sampling reads by frame
 * number when the input is indexed; otherwise it streams through the input keeping a thinned set
 * of consecutive pairs, and a non-regular input for --auto holds only its first frames. The
 * estimate command then prints a human or JSON report and may write a before/after PNG. --auto
 * either stops below --min-confidence or hands the chosen shifts to RunFilterCommand, feeding a
 * pipe from a thread when the input is not a regular file.
 */
#include "tools/zelvane/estimate_command.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "estimate/field_estimate.h"
#include "plugin/settings.h"
#include "tools/zelvane/estimate_report.h"
#include "tools/zelvane/file_safety.h"
#include "tools/zelvane/filter_host.h"
#include "tools/zelvane/pixel_conversion.h"
#include "tools/zelvane/preview_png.h"
#include "tools/zelvane/stream_filter.h"
#include "tools/zelvane/y4m_stream.h"

namespace {

struct EstimateOptions {
  bool json = false;
  ApplyTo applyTo = ApplyTo::kBottom;
  TimingOption timing = TimingOption::kFromTag;
  std::string previewPath;
  std::string input = "-";
  bool help = false;
};

// Printed for --help or -h. ParseEstimateArguments also accepts --quiet, which has no effect on
// this command.
constexpr const char* kEstimateUsage =
    "Usage: zelvane estimate [--json] [--apply-to top|bottom] [--timing T] [--preview FILE.png]\n"
    "                        [INPUT]\n"
    "\n"
    "Measures how far the bottom field's picture sits from the top field's, from\n"
    "frames spread over the clip, and prints the settings that line them up: the\n"
    "tool's options, the plug-in's track bars, a confidence (0..1) and the combing\n"
    "before and after the correction. INPUT is a Y4M file or '-' (standard input).\n"
    "\n"
    "  --json             one JSON object on standard output: top-h, top-v,\n"
    "                     bottom-h, bottom-v (eighths), confidence, and details\n"
    "  --apply-to FIELD   put the correction on the top or the bottom field\n"
    "                     (default bottom)\n"
    "  --timing T         the field timing: tff, bff, progressive or telecine,\n"
    "                     taken as given; auto (default) expects what the\n"
    "                     stream's I tag says and measures it\n"
    "  --preview FILE.png the frame the correction helps most, before (left) and\n"
    "                     after (right)\n"
    "\n"
    "Notes follow the numbers: why the confidence is low, a measured field order\n"
    "that contradicts the I tag (and the ffmpeg setfield filter that fixes it),\n"
    "and stretches of the clip whose misalignment differs.\n"
    "\n"
    "zelvane --auto [OPTIONS] [INPUT [OUTPUT]] estimates first, then filters with\n"
    "the shifts found; it takes --timing and --apply-to too, and below\n"
    "--min-confidence X (default 0.5) writes nothing and exits with status 3.\n";

// A frame kept for measuring: its number in the stream and its raw planes.
struct HeldFrame {
  int64_t number = 0;
  Y4mFrame frame;
};

// Sampled frames: each first frame of a pair is followed by its successor
// when the clip has one.
struct FrameSample {
  HeldFrame frame;
  // False only when the sampled frame is the clip's last, so its successor is absent.
  bool hasNext = false;
  HeldFrame next;
};

struct ClipSample {
  Y4mHeader header;
  int64_t frameCount = 0;  // frames in the clip (or held), as far as read
  Y4mCutFrame cut;         // the input ended inside the frame after them
  std::vector<FrameSample> samples;
};

// `pairs` first frames spread evenly over `frames`, each with room for its
// successor.
std::vector<int64_t> SpreadFrameNumbers(int64_t frames, int32_t pairs) {
  std::vector<int64_t> numbers;
  if (frames <= 0) return numbers;
  // lastFirst is the last frame that still has a successor. A one-frame clip gives 0, a frame
  // without a successor.
  const int64_t lastFirst = std::max<int64_t>(0, frames - 2);
  const int64_t count = std::min<int64_t>(pairs, lastFirst + 1);
  for (int64_t i = 0; i < count; ++i) {
    // Even spacing with rounding over 0..lastFirst. Example: 10 frames and 4 pairs give lastFirst
    // 8 and count 4, so (i·8 + 1)/3 yields 0, 3, 5 and 8.
    numbers.push_back(count == 1 ? 0 : (i * lastFirst + (count - 1) / 2) / (count - 1));
  }
  // The numbers are non-decreasing, so unique leaves each number at most once.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// Samples taken from frames already in memory.
void SampleHeldFrames(const std::vector<HeldFrame>& frames, ClipSample* clip) {
  // The whole held vector counts as the clip, and the chosen frames are copied out of it.
  clip->frameCount = static_cast<int64_t>(frames.size());
  for (int64_t number : SpreadFrameNumbers(clip->frameCount, kEstimatePairs)) {
    FrameSample sample;
    sample.frame = frames[static_cast<size_t>(number)];
    sample.hasNext = number + 1 < clip->frameCount;
    if (sample.hasNext) sample.next = frames[static_cast<size_t>(number + 1)];
    clip->samples.push_back(std::move(sample));
  }
}

// Reads a stream front to back keeping a bounded, evenly thinned set of
// consecutive pairs: pairs start at multiples of a stride that doubles
// whenever too many are held.
bool SampleSequentially(Y4mInput* input, ClipSample* clip, std::string* error) {
  int64_t stride = 1;
  // At most twice the pairs wanted, and at most about 384 MB of them.
  const size_t pairBytes = 2 * Y4mFrameBytes(clip->header.format);
  // The cap is the number of pairs that fit in kAutoHoldBytes, but never below 4 or above twice
  // kEstimatePairs. The max with 1 prevents a division by zero for an empty format.
  const size_t maxHeld = std::clamp<size_t>(kAutoHoldBytes / std::max<size_t>(pairBytes, 1), 4, 2 * kEstimatePairs);
  std::vector<FrameSample> held;
  HeldFrame previous;
  bool havePrevious = false;
  Y4mFrame frame;
  for (int64_t number = 0;; ++number) {
    const FrameReadResult read = ReadNextY4mFrame(input, &frame, error);
    // A last frame cut short ends the clip; the whole frames before it count.
    if (read == FrameReadResult::kError && !input->cut.cut) return false;
    if (read != FrameReadResult::kFrame) break;
    clip->frameCount = number + 1;
    // A pair is kept when its first frame's number is a multiple of the current stride. It pairs
    // the frame before with the one just read.
    if (havePrevious && previous.number % stride == 0) {
      FrameSample sample;
      sample.frame = previous;
      sample.hasNext = true;
      sample.next.number = number;
      sample.next.frame = frame;
      held.push_back(std::move(sample));
      // Passing maxHeld doubles the stride and drops pairs whose first frame is off the new
      // stride, roughly halving what is held. Later pairs are admitted only at the new stride.
      // Example: stride 1 becomes 2, keeping pairs that start at 0, 2, 4 and so on.
      if (held.size() > maxHeld) {
        stride *= 2;
        std::erase_if(held, [&](const FrameSample& s) { return s.frame.number % stride != 0; });
      }
    }
    previous.number = number;
    // The swap hands the old frame's buffer to the next read instead of copying the new frame into
    // previous.
    std::swap(previous.frame, frame);
    havePrevious = true;
  }
  // A one-frame clip yields a single sample with no successor.
  if (held.empty() && havePrevious) {
    FrameSample single;
    single.frame = previous;
    held.push_back(std::move(single));
  }
  // Thin to the number of pairs wanted, evenly.
  if (held.size() > static_cast<size_t>(kEstimatePairs)) {
    std::vector<FrameSample> thinned;
    // Passing size + 1 lets every held index, including the last, be chosen as a first frame,
    // since SpreadFrameNumbers reserves room for a successor.
    for (int64_t index : SpreadFrameNumbers(static_cast<int64_t>(held.size()) + 1, kEstimatePairs)) {
      thinned.push_back(std::move(held[static_cast<size_t>(index)]));
    }
    held = std::move(thinned);
  }
  clip->samples = std::move(held);
  return true;
}

// Reads the sampled frames of a clip: by number where the input is indexed,
// otherwise (or where a frame is not where the layout puts it) reading
// through from the start.
bool SampleClip(Y4mInput* input, ClipSample* clip, std::string* error) {
  clip->header = input->header;
  if (input->indexed) {
    clip->frameCount = input->frameCount;
    bool ok = true;
    for (int64_t number : SpreadFrameNumbers(clip->frameCount, kEstimatePairs)) {
      FrameSample sample;
      sample.frame.number = number;
      sample.hasNext = number + 1 < clip->frameCount;
      sample.next.number = number + 1;
      // Both frames must read as kFrame. The second is read only when a successor exists.
      ok = ReadY4mFrameAt(input, number, &sample.frame.frame, error) == FrameReadResult::kFrame &&
           (!sample.hasNext || ReadY4mFrameAt(input, number + 1, &sample.next.frame, error) == FrameReadResult::kFrame);
      if (!ok) break;
      clip->samples.push_back(std::move(sample));
    }
    // Any failed read by number discards what was gathered, rewinds, and falls back to a
    // sequential pass. A failing rewind ends sampling with its error.
    if (ok) return true;
    clip->samples.clear();
    if (!RewindY4mInput(input, error)) return false;
  }
  // Reset because the sequential pass counts frames as it reads them.
  clip->frameCount = 0;
  return SampleSequentially(input, clip, error);
}

// The luma plane of a frame as the estimator reads it. Samples of more than
// 8 bits are little-endian 16-bit codes, which is the host order here.
LumaPlaneView LumaView(const Y4mFormat& format, const Y4mFrame& frame) {
  LumaPlaneView view;
  view.samples = frame.data.data();
  // Depths above 8 bits are read as 16-bit samples.
  view.format = BytesPerSample(format) == 1 ? SampleFormat::kUint8 : SampleFormat::kUint16;
  view.width = format.width;
  view.height = format.height;
  view.stride = format.width;
  // scale maps the top code to 1.0. Example: 8 bits give 1/255 and 10 bits give 1/1023.
  view.scale = 1.0f / static_cast<float>((1 << format.bitDepth) - 1);
  return view;
}

FieldTiming ExpectedTiming(const Y4mHeader& header) {
  // Per Y4M, 'p' is progressive and 'b' bottom first. Every other tag value is treated as top
  // first.
  if (header.interlace == 'p') return FieldTiming::kProgressive;
  if (header.interlace == 'b') return FieldTiming::kBottomFirst;
  return FieldTiming::kTopFirst;
}

// The tag's timing for --timing auto; any other value is taken as given.
EstimateSettings SettingsFor(const Y4mHeader& header, TimingOption timing) {
  EstimateSettings settings;
  settings.expectedTiming = ExpectedTiming(header);
  switch (timing) {
    case TimingOption::kFromTag:
      return settings;
    case TimingOption::kTopFirst:
      settings.expectedTiming = FieldTiming::kTopFirst;
      break;
    case TimingOption::kBottomFirst:
      settings.expectedTiming = FieldTiming::kBottomFirst;
      break;
    case TimingOption::kProgressive:
      settings.expectedTiming = FieldTiming::kProgressive;
      break;
    case TimingOption::kTelecine:
      settings.expectedTiming = FieldTiming::kTelecine;
      break;
  }
  // Reached only for an explicit --timing. timingGiven lets the report say the timing was given
  // rather than measured or assumed.
  settings.timingGiven = true;
  return settings;
}

// The correction: the options that move the chosen field onto the other.
struct Correction {
  int32_t shifts[4] = {};  // indexed like the track bars
};

Correction CorrectionFor(const FieldMisalignment& found, ApplyTo applyTo) {
  Correction correction;
  // Both components are clamped to the bottom horizontal track bar's maximum, whichever field the
  // correction goes on.
  const int32_t limit = kTrackBarMaximums[kTrackBottomHorizontal];
  const int32_t h = std::clamp(found.horizontalEighths, -limit, limit);
  const int32_t v = std::clamp(found.verticalEighths, -limit, limit);
  // On the bottom field the shifts are the negated misalignment, which moves the bottom field
  // back. On the top field they are the misalignment itself, which moves the top field onto the
  // bottom. Example: a found +21/+3 applied to the bottom gives bottom-h −21 and bottom-v −3.
  if (applyTo == ApplyTo::kBottom) {
    correction.shifts[kTrackBottomHorizontal] = -h;
    correction.shifts[kTrackBottomVertical] = -v;
  } else {
    correction.shifts[kTrackTopHorizontal] = h;
    correction.shifts[kTrackTopVertical] = v;
  }
  return correction;
}

constexpr int32_t kCombingFrames = 6;

struct CombingReport {
  double before = 0.0;
  double after = 0.0;
  int64_t worstFrame = -1;  // the sampled frame the correction helps most
  std::vector<PixelYC> worstBefore;
  std::vector<PixelYC> worstAfter;
};

// Combing of up to kCombingFrames of the sampled frames before and after the
// correction, the latter through the plug-in exactly as the filter command
// runs it.
CombingReport MeasureCombing(const ClipSample& clip, const Correction& correction, bool keepWorst) {
  CombingReport report;
  const Y4mFormat& format = clip.header.format;
  ToolOptions options;
  std::copy_n(correction.shifts, 4, options.shifts);
  // The plug-in settings and the Y4M-to-host conversion are built once and reused for every
  // measured frame.
  const FilterSettings settings = SettingsForFrame(options, format.width, format.height);
  const ConversionPlan plan = MakeConversionPlan(format, ChromaPerField(options, clip.header));
  int32_t largest = 0;
  for (int32_t shift : correction.shifts) largest = std::max(largest, std::abs(shift));
  // Rows of a field moved down by s eighths of a field line move s/4 frame
  // rows; leave out what came from outside the picture.
  const int32_t margin = largest / 4 + 4;
  HostFrameBuffers host;
  ResizeHostFrame(&host, format.width, format.height);
  double bestGain = -1e9;
  int32_t measured = 0;
  // size + 1 makes every sample index selectable, as in SampleSequentially.
  for (int64_t index : SpreadFrameNumbers(static_cast<int64_t>(clip.samples.size()) + 1, kCombingFrames)) {
    const FrameSample& sample = clip.samples[static_cast<size_t>(index)];
    ConvertY4mToHost(plan, sample.frame.frame.data.data(), host.edit.data());
    // Stride 3 steps from one pixel's luma to the next within host.edit.
    const double before = HostCombing(&host.edit[0].y, 3, format.width, format.height, margin);
    std::vector<PixelYC> original;
    // The frame is copied before processing only when a preview may need it, because
    // RunPluginOnFrame rewrites host.edit in place.
    if (keepWorst) original = host.edit;
    RunPluginOnFrame(settings, &host, sample.frame.number);
    const double after = HostCombing(&host.edit[0].y, 3, format.width, format.height, margin);
    report.before += before;
    report.after += after;
    ++measured;
    // Keeps the frame with the largest drop in combing. bestGain starts far below any real gain,
    // so the first measured frame is kept.
    if (keepWorst && before - after > bestGain) {
      bestGain = before - after;
      report.worstFrame = sample.frame.number;
      report.worstBefore = std::move(original);
      report.worstAfter = host.edit;
    }
  }
  if (measured > 0) {
    report.before /= measured;
    report.after /= measured;
  }
  return report;
}

struct EstimateOutcome {
  EstimateSettings settings;
  FieldMisalignment found;
  Correction correction;
  CombingReport combing;
};

// The luma views point into the sample's frame buffers, so clip must stay alive through
// EstimateFieldMisalignment.
EstimateOutcome EstimateFromSample(const ClipSample& clip, ApplyTo applyTo, TimingOption timing, bool keepWorst) {
  const Y4mFormat& format = clip.header.format;
  std::vector<SampledFramePair> pairs;
  for (const FrameSample& sample : clip.samples) {
    SampledFramePair pair;
    pair.frame = LumaView(format, sample.frame.frame);
    pair.frameNumber = sample.frame.number;
    if (sample.hasNext) pair.next = LumaView(format, sample.next.frame);
    pairs.push_back(pair);
  }
  EstimateOutcome outcome;
  outcome.settings = SettingsFor(clip.header, timing);
  outcome.found = EstimateFieldMisalignment(pairs, outcome.settings);
  // With no samples, the confidence is forced to 0 and the message replaced, overriding the
  // estimator. With one frame, the note is added only when the estimator left no message.
  if (clip.samples.empty()) {
    outcome.found.confidence = 0.0;
    outcome.found.message = "the stream has no frames";
  } else if (clip.frameCount < 2 && outcome.found.message.empty()) {
    outcome.found.message = "one frame only: motion cannot be told from misalignment";
  }
  outcome.correction = CorrectionFor(outcome.found, applyTo);
  // An empty clip skips combing, which leaves worstFrame at −1. RunEstimateCommand reads that as
  // having no frame to preview.
  if (!clip.samples.empty()) outcome.combing = MeasureCombing(clip, outcome.correction, keepWorst);
  return outcome;
}

// Finite numbers only: JSON has no NaN.
double Finite(double value) { return std::isfinite(value) ? value : 0.0; }

std::string JsonReport(const EstimateOutcome& outcome, const ClipSample& clip) {
  const FieldMisalignment& found = outcome.found;
  const int32_t* s = outcome.correction.shifts;
  char text[1024];
  // The fixed part ends with a comma and a space, so EstimateJsonNotes must supply the remaining
  // members before the closing brace. The confidence is clamped to 0..1, and any non-finite number
  // prints as 0.
  std::snprintf(text, sizeof text,
                "{\"top-h\": %d, \"top-v\": %d, \"bottom-h\": %d, \"bottom-v\": %d, \"confidence\": %.3f, "
                "\"misalignment-h\": %.4f, \"misalignment-v\": %.4f, \"timing\": \"%s\", \"timing-measured\": %s, "
                "\"frames\": %lld, \"frames-sampled\": %d, \"measurements\": %d, \"combing-before\": %.3f, "
                "\"combing-after\": %.3f, ",
                s[kTrackTopHorizontal], s[kTrackTopVertical], s[kTrackBottomHorizontal], s[kTrackBottomVertical],
                std::clamp(Finite(found.confidence), 0.0, 1.0), Finite(found.horizontal), Finite(found.vertical),
                FieldTimingName(found.timing), found.timingMeasured ? "true" : "false",
                static_cast<long long>(clip.frameCount), static_cast<int>(clip.samples.size()), found.measurements,
                Finite(outcome.combing.before), Finite(outcome.combing.after));
  return std::string(text) + EstimateJsonNotes(found, outcome.settings, clip.header.interlace) + "}\n";
}

// Shifts are listed in a fixed order, top before bottom, skipping zeros. If every shift is 0, a
// placeholder text is returned.
std::string OptionText(const Correction& correction) {
  const struct {
    const char* name;
    TrackBar track;
  } names[] = {{"--top-h", kTrackTopHorizontal},
               {"--top-v", kTrackTopVertical},
               {"--bottom-h", kTrackBottomHorizontal},
               {"--bottom-v", kTrackBottomVertical}};
  std::string text;
  for (const auto& name : names) {
    if (correction.shifts[name.track] == 0) continue;
    text += std::string(text.empty() ? "" : " ") + name.name + " " + std::to_string(correction.shifts[name.track]);
  }
  return text.empty() ? "(none: all shifts 0)" : text;
}

// The track bars' labels as UTF-8 for a terminal (the plug-in stores them in
// code page 932).
const char* TrackBarLabelUtf8(TrackBar track) {
  // Returns one fixed label per track bar, and an empty string for any other value.
  switch (track) {
    case kTrackTopVertical:
      return "縦(TOP)";
    case kTrackTopHorizontal:
      return "横(TOP)";
    case kTrackBottomVertical:
      return "縦(BOT)";
    case kTrackBottomHorizontal:
      return "横(BOT)";
    default:
      break;
  }
  return "";
}

std::string HumanReport(const EstimateOutcome& outcome, const ClipSample& clip, const std::string& input) {
  const FieldMisalignment& found = outcome.found;
  const Y4mFormat& format = clip.header.format;
  std::string text;
  char line[512];
  // An input of '-' is named as standard input.
  std::snprintf(line, sizeof line, "zelvane estimate: %s, %dx%d, %lld frames, %d sampled\n",
                input == "-" ? "standard input" : input.c_str(), format.width, format.height,
                static_cast<long long>(clip.frameCount), static_cast<int>(clip.samples.size()));
  text += line;
  // A negative horizontal offset reads as left and any other as right; a negative vertical offset
  // reads as high and any other as low. The magnitudes print unsigned, next to the signed eighths.
  std::snprintf(line, sizeof line,
                "misalignment: the bottom field sits %.3f pixel %s and %.3f field line %s of the top field\n"
                "              (%+d/8, %+d/8); timing %s%s\n",
                std::fabs(found.horizontal), found.horizontal < 0 ? "left" : "right", std::fabs(found.vertical),
                found.vertical < 0 ? "high" : "low", found.horizontalEighths, found.verticalEighths,
                FieldTimingName(found.timing),
                found.timingMeasured           ? " (measured)"
                : outcome.settings.timingGiven ? " (given with --timing)"
                                               : " (assumed)");
  text += line;
  text += "tool options: " + OptionText(outcome.correction) + "\n";
  text += "plug-in track bars:";
  // Each field lists vertical before horizontal, with each bar's index and label. Bottom
  // horizontal is printed last and so gets no trailing comma.
  for (TrackBar track : {kTrackTopVertical, kTrackTopHorizontal, kTrackBottomVertical, kTrackBottomHorizontal}) {
    std::snprintf(line, sizeof line, " %d %s = %d%s", static_cast<int>(track), TrackBarLabelUtf8(track),
                  outcome.correction.shifts[track], track == kTrackBottomHorizontal ? "" : ",");
    text += line;
  }
  text += "\n";
  // Below 0.5 the line adds a warning. This bar is fixed and separate from --min-confidence.
  std::snprintf(line, sizeof line, "confidence: %.2f%s\n", found.confidence,
                found.confidence < 0.5 ? " (low: check the result before relying on it)" : "");
  text += line;
  std::snprintf(line, sizeof line, "combing over the sampled frames (8-bit codes): before %.2f, after %.2f\n",
                outcome.combing.before, outcome.combing.after);
  text += line;
  text += EstimateTextNotes(found, outcome.settings, clip.header.interlace);
  return text;
}

bool ParseEstimateArguments(const std::vector<std::string>& arguments, EstimateOptions* options,
                            std::string* error) {
  bool inputGiven = false;
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An argument is INPUT after --, when it is '-', or when it does not start with '-'. A second
    // INPUT is an error.
    if (optionsEnded || argument == "-" || argument.rfind("-", 0) != 0) {
      if (inputGiven) {
        *error = "estimate takes one INPUT, not also '" + argument + "'";
        return false;
      }
      options->input = argument;
      inputGiven = true;
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    // Flags take no '=value'. --quiet is accepted but changes nothing here, and -h matches only as
    // the whole argument.
    if (name == "--help" || name == "--json" || name == "--quiet" || argument == "-h") {
      if (equals != std::string::npos) {
        *error = name + " takes no value";
        return false;
      }
      if (name == "--json") options->json = true;
      if (name == "--help" || name == "-h") options->help = true;
      continue;
    }
    if (name != "--apply-to" && name != "--timing" && name != "--preview") {
      *error = "estimate: unknown option '" + name + "' (see --help)";
      return false;
    }
    std::string value;
    // i is passed by pointer, so TakeOptionValue can step it past a value given as the next
    // argument.
    if (!TakeOptionValue(arguments, &i, equals, name, &value, error)) return false;
    if (name == "--apply-to") {
      if (!ParseApplyTo(value, &options->applyTo, error)) return false;
    } else if (name == "--timing") {
      if (!ParseTimingOption(value, &options->timing, error)) return false;
    } else {
      if (value.empty()) {
        *error = "--preview needs a file name";
        return false;
      }
      options->previewPath = value;
    }
  }
  return true;
}

bool IsRegularFile(std::FILE* file) {
  struct stat status;
  // A failed fstat counts as not a regular file.
  return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

std::string CutFrameWarning(const Y4mCutFrame& cut) {
  // cut.frame is also the number of whole frames before the cut one, because frames count from 0.
  // The wording turns singular for 1.
  return "the input ends inside its last frame (frame " + std::to_string(cut.frame) + "): " +
         std::to_string(cut.missingBytes) + " bytes are missing; estimated from the " + std::to_string(cut.frame) +
         (cut.frame == 1 ? " whole frame before it" : " whole frames before it");
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "zelvane: %s\n", message.c_str());
  return 1;
}

// Opens INPUT and samples it. Returns false with a message on failure.
bool ReadClipSample(const std::string& path, ClipSample* clip, std::string* error) {
  Y4mInput input;
  if (!OpenY4mInput(path, &input, error)) return false;
  const bool ok = SampleClip(&input, clip, error);
  // The cut is copied even when sampling fails, after the input has recorded it.
  clip->cut = input.cut;
  CloseY4mInput(&input);
  return ok;
}

std::string ChosenText(const EstimateOutcome& outcome, char interlaceTag) {
  char text[256];
  std::snprintf(text, sizeof text, "zelvane --auto: %s (confidence %.2f, timing %s)%s",
                OptionText(outcome.correction).c_str(), outcome.found.confidence,
                FieldTimingName(outcome.found.timing), outcome.found.message.empty() ? "" : "; ");
  // The estimator's message is appended after '; ' only when it is not empty.
  std::string chosen = text + outcome.found.message + "\n";
  for (const std::string& note : EstimateNotesAfterMessage(outcome.found, outcome.settings, interlaceTag)) {
    chosen += "zelvane --auto: note: " + note + "\n";
  }
  return chosen;
}

// One word of a shell command line, quoted when the shell would change it.
std::string ShellWord(const std::string& word) {
  // A word is plain when it is non-empty and uses only letters, digits and _./:=,+-@%. Anything
  // else is single-quoted, with each embedded quote written as close quote, escaped quote, reopen.
  // Example: a b becomes 'a b'.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
    return std::isalnum(c) || std::strchr("_./:=,+-@%", c) != nullptr;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The filter command line that does what `options` ask, spelled as a user
// would type it: shifts, the other filter options, then INPUT and OUTPUT as
// far as they are not standard input and output.
std::string FilterCommandLine(const ToolOptions& options) {
  std::vector<std::string> words = {"zelvane"};
  const struct {
    const char* name;
    TrackBar track;
  } shifts[] = {{"--top-h", kTrackTopHorizontal},
                {"--top-v", kTrackTopVertical},
                {"--bottom-h", kTrackBottomHorizontal},
                {"--bottom-v", kTrackBottomVertical}};
  for (const auto& shift : shifts) {
    if (options.shifts[shift.track] == 0) continue;
    words.insert(words.end(), {shift.name, std::to_string(options.shifts[shift.track])});
  }
  if (options.region.given) {
    words.insert(words.end(), {"--region", std::to_string(options.region.x) + "," + std::to_string(options.region.y) +
                                               "," + std::to_string(options.region.width) + "," +
                                               std::to_string(options.region.height)});
  }
  if (options.fillEdges) words.push_back("--fill-edges");
  if (options.fieldRate) words.push_back("--field-rate");
  if (options.invertParity) words.push_back("--invert-parity");
  if (options.showRegion) words.push_back("--show-region");
  if (options.chromaFields != ChromaFieldsMode::kFromStream) {
    words.insert(words.end(), {"--chroma-fields", options.chromaFields == ChromaFieldsMode::kPerField ? "yes" : "no"});
  }
  if (options.frames.given) {
    words.insert(words.end(), {"--frames", std::to_string(options.frames.first) + ":" +
                                               std::to_string(options.frames.last)});
  }
  if (options.preview.enabled) {
    words.insert(words.end(), {"--preview", std::to_string(options.preview.frame) + ":" + options.preview.path});
    if (options.preview.zoom != 1) words.insert(words.end(), {"--preview-zoom", std::to_string(options.preview.zoom)});
  }
  if (options.quiet) words.push_back("--quiet");
  std::vector<std::string> files;
  // INPUT is written whenever OUTPUT is, even as '-', because OUTPUT is the second positional
  // word.
  if (options.input != "-" || options.output != "-") files.push_back(options.input);
  if (options.output != "-") files.push_back(options.output);
  // A file name that starts with '-' would read as an option.
  if (std::any_of(files.begin(), files.end(), [](const std::string& f) { return f != "-" && f.rfind("-", 0) == 0; })) {
    words.push_back("--");
  }
  words.insert(words.end(), files.begin(), files.end());
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + ShellWord(word);
  return line;
}

// Non-finite confidences count as 0, and the result is clamped to 0..1, matching what the reports
// print.
double ReportedConfidence(const FieldMisalignment& found) { return std::clamp(Finite(found.confidence), 0.0, 1.0); }

// Whether --auto may filter with the estimate: its confidence reaches
// --min-confidence. Prints the choice, or why not, the best guess and how to
// apply it by hand.
bool ConfidentEnough(const EstimateOutcome& outcome, const ToolOptions& options, char interlaceTag) {
  const double confidence = ReportedConfidence(outcome.found);
  if (confidence >= options.minConfidence) {
    std::fputs(ChosenText(outcome, interlaceTag).c_str(), stderr);
    return true;
  }
  // The guess keeps every other option as given, so the printed command repeats them along with
  // the estimated shifts.
  ToolOptions guess = options;
  std::copy_n(outcome.correction.shifts, 4, guess.shifts);
  // Rounded down, so that the confidence shown never reaches the bar it missed.
  char line[160];
  std::snprintf(line, sizeof line, "zelvane --auto: not confident enough to filter: confidence %.3f is below "
                "--min-confidence %g", std::floor(confidence * 1000.0) / 1000.0, options.minConfidence);
  std::string text = line;
  text += outcome.found.message.empty() ? "\n" : " (" + outcome.found.message + ")\n";
  text += std::string("zelvane --auto: best guess: ") + OptionText(outcome.correction) + " (timing " +
          FieldTimingName(outcome.found.timing) + ")\n";
  for (const std::string& note : EstimateNotesAfterMessage(outcome.found, outcome.settings, interlaceTag)) {
    text += "zelvane --auto: note: " + note + "\n";
  }
  text += "zelvane --auto: nothing was written. To apply the guess: " + FilterCommandLine(guess) + "\n";
  text += "zelvane --auto: or lower the bar with --min-confidence (0 accepts any answer)\n";
  std::fputs(text.c_str(), stderr);
  return false;
}

// The estimator allocates and frees planes of a few megabytes per sampled
// frame. Served from the heap and kept there, they are reused instead of
// being mapped afresh (and faulted in page by page) every time.
void KeepLargeAllocationsInHeap() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest glibc accepts
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

}  // namespace

// Uses the same window as CombingMeasure, but rows lie width × pixelStride samples apart, so the
// frame must be dense. Example: 720×480 with margin 9 measures rows 9..470 and columns 9..710.
double HostCombing(const int16_t* luma, ptrdiff_t pixelStride, int32_t width, int32_t height, int32_t margin) {
  const int32_t top = std::max(1, margin);
  const int32_t bottom = std::min(height - 1, height - margin);
  const int32_t left = std::max(0, margin);
  const int32_t right = std::min(width, width - margin);
  if (bottom <= top || right <= left) return 0.0;
  double sum = 0.0;
  for (int32_t row = top; row < bottom; ++row) {
    const int16_t* above = luma + static_cast<ptrdiff_t>(row - 1) * width * pixelStride;
    const int16_t* here = above + static_cast<ptrdiff_t>(width) * pixelStride;
    const int16_t* below = here + static_cast<ptrdiff_t>(width) * pixelStride;
    int64_t rowSum = 0;
    for (int32_t x = left; x < right; ++x) {
      const ptrdiff_t i = x * pixelStride;
      rowSum += std::abs(2 * here[i] - above[i] - below[i]);
    }
    sum += static_cast<double>(rowSum);
  }
  // Host luma has 4096 steps from black to white, 8-bit codes 219.
  return sum / (2.0 * (bottom - top) * (right - left)) * 219.0 / 4096.0;
}

int RunEstimateCommand(const std::vector<std::string>& arguments) {
  EstimateOptions options;
  std::string error;
  if (!ParseEstimateArguments(arguments, &options, &error)) {
    std::fprintf(stderr, "zelvane: %s\n", error.c_str());
    // Argument errors exit with 2, later failures with 1 through Fail, and success with 0.
    return 2;
  }
  if (options.help) {
    std::fputs(kEstimateUsage, stdout);
    return 0;
  }
  KeepLargeAllocationsInHeap();
  // The preview must not be the clip it is made from, and a bad path fails
  // before the clip is read.
  PreviewFile preview;
  if (!options.previewPath.empty()) {
    // Standard input is identified by descriptor 0 and a named input by its path, so SameFile can
    // catch a preview that names the input.
    const FileIdentity input = options.input == "-" ? IdentifyDescriptor(0) : IdentifyPath(options.input);
    if (SameFile(input, IdentifyPath(options.previewPath))) {
      std::fprintf(stderr, "zelvane estimate: --preview %s is the input itself; name another file\n",
                   options.previewPath.c_str());
      return 2;
    }
    // Claiming the file before the clip is read makes an unusable preview path fail before any
    // sampling work.
    if (!ClaimPreviewFile(options.previewPath, &preview, &error)) return Fail(error);
  }
  ClipSample clip;
  if (!ReadClipSample(options.input, &clip, &error)) {
    // The claimed preview is released on every failure path. Its release error is not reported
    // here.
    ReleasePreviewFile(&preview, &error);
    return Fail(error);
  }
  if (clip.cut.cut) {
    std::fprintf(stderr, "zelvane estimate: warning: %s\n", CutFrameWarning(clip.cut).c_str());
  }
  const EstimateOutcome outcome =
      EstimateFromSample(clip, options.applyTo, options.timing, !options.previewPath.empty());
  if (!options.previewPath.empty()) {
    std::string releaseError;
    if (outcome.combing.worstFrame < 0) {
      ReleasePreviewFile(&preview, &releaseError);
      return Fail("--preview: the stream has no frames");
    }
    const Y4mFormat& format = clip.header.format;
    const PixelRect region{0, 0, format.width, format.height};
    // The claimed file is rewound before writing. The PNG covers the whole frame at zoom 1.
    const bool written =
        RewindPreviewFile(&preview, &error) &&
        WritePreviewPng(preview.file, preview.path, outcome.combing.worstBefore.data(),
                        outcome.combing.worstAfter.data(), format.width, region, 1, &error);
    preview.written = written;
    // A release error is reported only when the PNG was written; otherwise the write error comes
    // first.
    if (!ReleasePreviewFile(&preview, &releaseError) && written) return Fail(releaseError);
    if (!written) return Fail(error);
  }
  const std::string report = options.json ? JsonReport(outcome, clip) : HumanReport(outcome, clip, options.input);
  // Both branches print the report. Only the human report is followed by a line naming the preview
  // and its frame.
  if (!options.json && !options.previewPath.empty()) {
    std::fputs(report.c_str(), stdout);
    std::printf("preview: %s (frame %lld, before left, after right)\n", options.previewPath.c_str(),
                static_cast<long long>(outcome.combing.worstFrame));
  } else {
    std::fputs(report.c_str(), stdout);
  }
  // Checking flush and the stream's error flag catches a report that could not be fully written,
  // for example to a closed pipe.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return Fail("cannot write the report");
  return 0;
}

namespace {
// Declared ahead so that RunAutoFilterCommand can call it before its definition below.
int AutoFilterStream(std::FILE* source, ToolOptions chosen);
}  // namespace

int RunAutoFilterCommand(const ToolOptions& options) {
  // Any shift given with --auto is an argument error, exit status 2.
  for (int32_t shift : options.shifts) {
    if (shift != 0) {
      std::fprintf(stderr, "zelvane: --auto chooses the shifts itself; give no --top-h, --top-v, --bottom-h or "
                           "--bottom-v with it\n");
      return 2;
    }
  }
  KeepLargeAllocationsInHeap();
  ToolOptions chosen = options;
  std::string error;
  std::FILE* source = stdin;
  if (options.input != "-") {
    source = std::fopen(options.input.c_str(), "rb");
    if (source == nullptr) {
      return Fail("cannot open the input '" + options.input + "': " + std::strerror(errno));
    }
    // A regular file is closed and read again by path, so sampling may read frames by number.
    // RunFilterCommand then reads the file from its start.
    if (IsRegularFile(source)) {
      // A file: estimate from frames spread over it, then filter from the start.
      std::fclose(source);
      ClipSample clip;
      if (!ReadClipSample(options.input, &clip, &error)) return Fail(error);
      const EstimateOutcome outcome = EstimateFromSample(clip, options.applyTo, options.timing, false);
      // Below the bar nothing is written, and kAutoNotConfidentStatus is returned (exit status 3
      // per the usage text).
      if (!ConfidentEnough(outcome, options, clip.header.interlace)) return kAutoNotConfidentStatus;
      std::copy_n(outcome.correction.shifts, 4, chosen.shifts);
      return RunFilterCommand(chosen);
    }
  }
  // Standard input and non-regular files go through the held-frames path, and the source is closed
  // here only when it was opened here.
  const int status = AutoFilterStream(source, chosen);
  if (source != stdin) std::fclose(source);
  return status;
}

namespace {

// From a pipe: hold the first frames, decide from them, then filter the held
// frames and the rest of the stream, in order, through a pipe of our own that
// the filter command reads like any input.
int AutoFilterStream(std::FILE* source, ToolOptions chosen) {
  std::string error;
  ClipSample clip;
  if (!ReadY4mHeader(source, &clip.header, &error)) return Fail(error);
  std::vector<HeldFrame> held;
  size_t heldBytes = 0;
  std::string readError;
  bool ended = false;
  // Frames are held until either kAutoHoldFrames or kAutoHoldBytes is reached. A frame that
  // crosses the byte limit is still kept.
  while (static_cast<int32_t>(held.size()) < kAutoHoldFrames && heldBytes < kAutoHoldBytes) {
    HeldFrame frame;
    frame.number = static_cast<int64_t>(held.size());
    const FrameReadResult read = ReadY4mFrame(source, clip.header, frame.number, &frame.frame, &readError);
    if (read != FrameReadResult::kFrame) {
      ended = true;
      // The end of the stream clears readError, while any other stop keeps it. Both set ended, so
      // the feeder copies nothing after the held frames.
      if (read == FrameReadResult::kEndOfStream) readError.clear();
      break;
    }
    heldBytes += frame.frame.data.size();
    held.push_back(std::move(frame));
  }
  // Only held frames are sampled, so the estimate sees the stream's opening stretch, not the whole
  // clip.
  SampleHeldFrames(held, &clip);
  // Decided before anything is written: unsure, the run ends here.
  const EstimateOutcome outcome = EstimateFromSample(clip, chosen.applyTo, chosen.timing, false);
  // A stream that broke among the held frames is bad input, unless there is
  // an answer to filter the frames before the break with.
  if (!readError.empty() && ReportedConfidence(outcome.found) < chosen.minConfidence) return Fail(readError);
  if (!ConfidentEnough(outcome, chosen, clip.header.interlace)) return kAutoNotConfidentStatus;
  std::copy_n(outcome.correction.shifts, 4, chosen.shifts);

  int descriptors[2];
  // The filter reads the pipe's read end while the feeder thread fills the write end. This lets
  // held frames and the rest of the stream flow through one input without a temporary file.
  if (pipe(descriptors) != 0) return Fail(std::string("cannot create a pipe: ") + std::strerror(errno));
  // The feeder writes the header, then the held frames, then copies the rest of the source in 1
  // MiB raw chunks. A write failure stops the copy, and closing out ends the filter's input. The
  // thread captures held, clip, source and ended by reference, and join below keeps them alive
  // until it finishes.
  std::thread feeder([&, writeEnd = descriptors[1]] {
    std::FILE* out = fdopen(writeEnd, "wb");
    if (out == nullptr) {
      close(writeEnd);
      return;
    }
    std::string ignored;
    bool ok = WriteY4mHeader(out, clip.header, &ignored);
    for (const HeldFrame& frame : held) {
      if (!ok) break;
      ok = WriteY4mFrame(out, frame.frame, &ignored);
    }
    std::vector<char> buffer(size_t{1} << 20);
    while (ok && !ended) {
      const size_t got = std::fread(buffer.data(), 1, buffer.size(), source);
      if (got == 0) break;
      ok = std::fwrite(buffer.data(), 1, got, out) == got;
    }
    std::fclose(out);
  });
  // Naming the read end through /dev/fd lets RunFilterCommand open it like any input path.
  chosen.input = "/dev/fd/" + std::to_string(descriptors[0]);
  const int status = RunFilterCommand(chosen);
  // The read end is closed before the join, so a feeder still writing is not left blocked on a
  // pipe that nobody reads.
  close(descriptors[0]);
  feeder.join();
  // A stream that broke among the held frames, but was confident enough to filter, still fails
  // after the frames before the break were filtered.
  if (status == 0 && !readError.empty()) return Fail(readError);
  return status;
}

}  // namespace
