/*
 * Runs --auto: it decides the shifts from the input itself, then hands them to the ordinary filter
 * run. A seekable named file is sampled over its length, or scanned with --scenes, and then
 * rewound. A pipe instead has its first frames held in the FrameSource, decided on, and then fed
 * to the filter ahead of the rest. Nothing is written until the estimate reaches --min-confidence.
 * Otherwise the best guess is printed with a ready command line from FilterCommandLine, and the
 * run returns kAutoNotConfidentStatus. With --scenes, each segment confident enough gets its own
 * shifts; the others are reported as left as they are.
 */
#include "tools/zelvane/filter_command/auto_filter_command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "tools/zelvane/estimate_command/clip_sampler.h"
#include "tools/zelvane/estimate_command/estimate_command.h"
#include "tools/zelvane/estimate_command/estimate_report.h"
#include "tools/zelvane/estimate_command/scene_report.h"
#include "tools/zelvane/estimate_command/scene_scan.h"
#include "tools/zelvane/interrupt_signals.h"
#include "tools/zelvane/platform/native_files.h"
#include "tools/zelvane/platform/process_setup.h"

namespace {

// Returns the status it is given, 1 by default; the shift check passes 2.
int Fail(const std::string& message, int status = 1) {
  PrintToStderr("zelvane: %s\n", message.c_str());
  return status;
}

// One word of a shell command line, quoted when the shell would change it.
std::string ShellWord(const std::string& word) {
  // A word made only of letters, digits and the listed punctuation passes as it is. Anything else,
  // including an empty word, is wrapped in single quotes, and each embedded quote is written as
  // '\'' (close, escaped quote, reopen). For example, it's becomes 'it'\''s'.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
    return std::isalnum(c) || std::strchr("_./:=,+-@%", c) != nullptr;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string AreaText(const PixelArea& area) {
  return std::to_string(area.x) + "," + std::to_string(area.y) + "," + std::to_string(area.width) + "," +
         std::to_string(area.height);
}

// The "; " separator is printed only when a message follows. The notes after the message then each
// get their own prefixed line.
std::string ChosenText(const EstimateOutcome& outcome, char interlaceTag) {
  char text[256];
  std::snprintf(text, sizeof text, "zelvane --auto: %s (confidence %.2f, timing %s)%s",
                CorrectionOptionText(outcome.correction).c_str(), ReportedConfidenceHundredths(outcome.found),
                FieldTimingName(outcome.found.timing), outcome.found.message.empty() ? "" : "; ");
  std::string chosen = text + outcome.found.message + "\n";
  for (const std::string& note : EstimateNotesAfterMessage(outcome.found, outcome.settings, interlaceTag)) {
    chosen += "zelvane --auto: note: " + note + "\n";
  }
  return chosen;
}

// Whether the estimate may be acted on: its confidence reaches
// minConfidence. Prints the choice, or why not, the best guess and how to
// apply it by hand.
bool ConfidentEnough(const EstimateOutcome& outcome, const AutoFilterSettings& settings, char interlaceTag) {
  const double confidence = ReportedConfidence(outcome.found);
  // A confidence equal to the bar passes. The value compared is the one printed, so the printout
  // and the decision agree.
  if (confidence >= settings.minConfidence) {
    WriteText(stderr, ChosenText(outcome, interlaceTag));
    return true;
  }
  // The guess keeps the user's other filter settings and only fills in the estimated shifts, so
  // the printed command repeats their options.
  FilterCommandSettings guess = settings.filter;
  std::copy_n(outcome.correction.shifts, 4, guess.job.shifts);
  char line[160];
  std::snprintf(line, sizeof line,
                "zelvane --auto: not confident enough to filter: confidence %.3f is below --min-confidence %g",
                confidence, settings.minConfidence);
  std::string text = line;
  text += outcome.found.message.empty() ? "\n" : " (" + outcome.found.message + ")\n";
  text += std::string("zelvane --auto: best guess: ") + CorrectionOptionText(outcome.correction) + " (timing " +
          FieldTimingName(outcome.found.timing) + ")\n";
  for (const std::string& note : EstimateNotesAfterMessage(outcome.found, outcome.settings, interlaceTag)) {
    text += "zelvane --auto: note: " + note + "\n";
  }
  text += "zelvane --auto: nothing was written. To apply the guess: " + FilterCommandLine(guess) + "\n";
  text += "zelvane --auto: or lower the bar with --min-confidence (0 accepts any answer)\n";
  WriteText(stderr, text);
  return false;
}

// Holds the first frames of a pipe, as many as --auto decides on, in the
// source the filter then reads them back from.
void HoldFirstFrames(Y4mInput* input, FrameSource* source) {
  size_t heldBytes = 0;
  // Holding stops after kAutoHoldFrames frames, or once held bytes reach kAutoHoldBytes. The byte
  // check runs before each read, so the total can pass the bound by up to one frame.
  while (static_cast<int32_t>(source->held.size()) < kAutoHoldFrames && heldBytes < kAutoHoldBytes) {
    Y4mFrame frame;
    const FrameReadResult read = ReadNextY4mFrame(input, &frame, &source->heldEndError);
    // The read that ended holding (end, cut frame or error) is kept with its message for the
    // filter and the broken-stream check. When a limit stops the loop instead, heldEnd is not set
    // here.
    if (read != FrameReadResult::kFrame) {
      source->heldEnd = read;
      break;
    }
    heldBytes += frame.data.size();
    source->held.push_back(std::move(frame));
  }
}

// --auto --scenes after the scan: the segments confident enough, with the
// choice for each segment printed. False, with the reason printed, when no
// segment is.
bool ChooseSegments(const SceneScan& scan, const AutoFilterSettings& settings, std::vector<SegmentShifts>* chosen) {
  std::string text;
  for (const SceneSegment& segment : scan.segments) {
    const double confidence = ReportedConfidence(segment.outcome.found);
    char head[96];
    std::snprintf(head, sizeof head, "zelvane --auto: frames %lld-%lld: ", static_cast<long long>(segment.first),
                  static_cast<long long>(segment.last));
    char line[256];
    // Unmeasured segments, black or too short, print their own text and are never chosen. Measured
    // ones are chosen only at or above --min-confidence, in scan order.
    if (segment.kind != SegmentKind::kMeasured) {
      text += head + SegmentOptionText(segment) + "\n";
    } else if (confidence >= settings.minConfidence) {
      std::snprintf(line, sizeof line, "%s (confidence %.2f, timing %s)",
                    CorrectionOptionText(segment.outcome.correction).c_str(),
                    ReportedConfidenceHundredths(segment.outcome.found),
                    FieldTimingName(segment.outcome.found.timing));
      text += head + std::string(line) + "\n";
      SegmentShifts shifts;
      shifts.first = segment.first;
      shifts.last = segment.last;
      std::copy_n(segment.outcome.correction.shifts, 4, shifts.shifts);
      chosen->push_back(shifts);
    } else {
      std::snprintf(line, sizeof line, "left as it is: confidence %.3f is below --min-confidence %g (best guess %s)",
                    confidence, settings.minConfidence,
                    CorrectionOptionText(segment.outcome.correction).c_str());
      text += head + std::string(line) + (segment.outcome.found.message.empty() ? "" : "; ") +
              segment.outcome.found.message + "\n";
    }
  }
  // The whole report goes out in one write, with the summary added only when no segment was
  // chosen.
  if (chosen->empty()) {
    text +=
        "zelvane --auto: no segment is confident enough to filter; nothing was written. Lower the bar with "
        "--min-confidence (0 accepts any answer), or see zelvane estimate --scenes\n";
  }
  WriteText(stderr, text);
  return !chosen->empty();
}

// --auto --scenes: the scan decides per segment, then the filter applies
// each segment's shifts. From a pipe the scan covers the frames held.
int RunAutoScenes(const AutoFilterSettings& settings, OpenedFilterRun* run) {
  Y4mInput& input = run->input;
  std::string error;
  FrameSource source = InputFrameSource(&input);
  SceneScan scan;
  // Rewind runs only after a successful scan. Either failure leaves its message in error, and the
  // rewind lets the filter start at the first frame.
  if (settings.filter.input != "-" && input.seekable) {
    if (!ScanScenes(&input, FrameRange{}, settings.choice, &scan, &error) || !RewindY4mInput(&input, &error)) {
      CloseY4mInput(&input);
      return Fail(error);
    }
  } else {
    HoldFirstFrames(&input, &source);
    ScanHeldScenes(input.header, source.held, settings.choice, &scan);
    // The held scan never touches the input, so the input's cut state is copied in.
    scan.cut = input.cut;
  }
  if (scan.cut.cut) {
    PrintToStderr("zelvane --auto: warning: %s\n", CutLastFrameWarning(scan.cut, "decided").c_str());
  }
  if (InterruptSignal() != 0) {
    CloseY4mInput(&input);
    return ReportInterrupted(0);
  }
  // A read error among the held frames counts as broken input, unless the input simply ended
  // inside a frame. With no segment chosen, such a stream reports its read error instead of the
  // not-confident status.
  const bool broken = source.heldEnd == FrameReadResult::kError && !scan.cut.cut;
  FilterCommandSettings chosen = settings.filter;
  chosen.job.segmentsGiven = true;
  if (!ChooseSegments(scan, settings, &chosen.job.segments)) {
    CloseY4mInput(&input);
    return broken ? Fail(source.heldEndError) : kAutoNotConfidentStatus;
  }
  // heldEnd still at kFrame means a hold limit stopped reading with frames still to come. Those
  // frames lie outside every segment.
  if (!source.held.empty() && source.heldEnd == FrameReadResult::kFrame) {
    PrintToStderr(
        "zelvane --auto: warning: from a pipe the segments cover the %s held to decide on; frames from %zu on "
        "are copied unchanged (estimate a file, or run zelvane estimate --scenes and then --settings)\n",
        FrameCountText(static_cast<int64_t>(source.held.size())).c_str(), source.held.size());
  }
  return FinishFilterRun(chosen, run, &source);
}

}  // namespace

// Builds a shell line for the plain filter: the shifts that are not 0 in kShiftOptionNames order,
// each option the job has set, --quiet, then the files. Every word is shell-quoted where needed.
std::string FilterCommandLine(const FilterCommandSettings& settings) {
  const FilterJob& job = settings.job;
  std::vector<std::string> words = {"zelvane"};
  for (const ShiftOptionName& shift : kShiftOptionNames) {
    if (job.shifts[shift.track] == 0) continue;
    words.insert(words.end(), {shift.name, std::to_string(job.shifts[shift.track])});
  }
  if (job.region.given) words.insert(words.end(), {"--region", AreaText(job.region)});
  if (job.fillEdges) words.push_back("--fill-edges");
  if (job.fieldRate) words.push_back("--field-rate");
  if (job.invertParity) words.push_back("--invert-parity");
  if (job.showRegion) words.push_back("--show-region");
  if (job.chromaFields != ChromaFieldsMode::kFromStream) {
    words.insert(words.end(), {"--chroma-fields", job.chromaFields == ChromaFieldsMode::kPerField ? "yes" : "no"});
  }
  if (job.frames.given) {
    words.insert(words.end(), {"--frames", std::to_string(job.frames.first) + ":" + std::to_string(job.frames.last)});
  }
  if (job.preview.enabled) {
    words.insert(words.end(), {"--preview", std::to_string(job.preview.frame) + ":" + job.preview.path});
    if (job.preview.zoom != 1) words.insert(words.end(), {"--preview-zoom", std::to_string(job.preview.zoom)});
    if (job.preview.area.given) words.insert(words.end(), {"--preview-area", AreaText(job.preview.area)});
  }
  if (settings.quiet) words.push_back("--quiet");
  std::vector<std::string> files;
  // The input is named when it is a file, or as '-' when an output file follows, because output is
  // the second positional word. For example, input '-' and output out.y4m give "- out.y4m"; both
  // '-' give no file words.
  if (settings.input != "-" || settings.output != "-") files.push_back(settings.input);
  if (settings.output != "-") files.push_back(settings.output);
  // A file name that starts with '-' would read as an option.
  if (std::any_of(files.begin(), files.end(), [](const std::string& f) { return f != "-" && f.rfind("-", 0) == 0; })) {
    words.push_back("--");
  }
  words.insert(words.end(), files.begin(), files.end());
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += ShellWord(word);
  }
  return line;
}

int RunAutoFilterCommand(const AutoFilterSettings& settings) {
  // Any shift the user gave makes the run fail with status 2 before anything is opened.
  if (std::any_of(std::begin(settings.filter.job.shifts), std::end(settings.filter.job.shifts),
                  [](int32_t shift) { return shift != 0; })) {
    return Fail("--auto chooses the shifts itself; give no --top-h, --top-v, --bottom-h or --bottom-v with it", 2);
  }
  KeepLargeAllocationsInHeap();
  OpenedFilterRun run;
  // A nonzero status from opening is returned as it is.
  if (const int status = OpenFilterRun(settings.filter, &run); status != 0) return status;
  if (settings.scenes) return RunAutoScenes(settings, &run);
  Y4mInput& input = run.input;
  std::string error;
  FrameSource source = InputFrameSource(&input);
  ClipSample clip;
  ClipResampler resample;
  // A named file: estimate from frames spread over it, then filter from the
  // start. Otherwise decide on the first frames, held for the filter.
  const bool fromFile = settings.filter.input != "-" && input.seekable;
  if (fromFile) {
    if (!SampleClip(&input, FrameRange{}, &clip, &error)) {
      CloseY4mInput(&input);
      return Fail(error);
    }
    // Resampling reads a denser set from the file and can fail. The held version at 678 resamples
    // frames in memory and always succeeds.
    resample = [&](ClipSample* more) { return SampleDenser(&input, FrameRange{}, &clip, more); };
  } else {
    HoldFirstFrames(&input, &source);
    SampleHeldFrames(input.header, source.held, &clip);
    clip.cut = input.cut;
    resample = [&](ClipSample* more) {
      SampleHeldRange(input.header, source.held, FrameRange{}, more, SampleDensity::kDenser);
      return true;
    };
  }
  if (clip.cut.cut) {
    PrintToStderr("zelvane --auto: warning: %s\n", CutLastFrameWarning(clip.cut, "decided").c_str());
  }
  // Decided before anything is written: unsure, the run ends here.
  const EstimateOutcome outcome = EstimateClip(clip, settings.choice, nullptr, resample);
  // The filter needs none of the pairs held for a denser sampling.
  std::vector<FrameSample>().swap(clip.thinnedAway);
  // Sampling left the file elsewhere: the filter starts at its start.
  if (fromFile && !RewindY4mInput(&input, &error)) {
    CloseY4mInput(&input);
    return Fail(error);
  }
  // A stop requested while the frames were read or measured ends the run
  // before any output exists.
  if (InterruptSignal() != 0) {
    CloseY4mInput(&input);
    return ReportInterrupted(0);
  }
  // A stream that broke among the held frames is bad input, unless there is
  // an answer to filter the frames before the break with.
  const bool broken = source.heldEnd == FrameReadResult::kError && !clip.cut.cut;
  // A broken stream fails with its read error only when there is no confident answer. With one,
  // the frames read before the break are still filtered.
  if (broken && ReportedConfidence(outcome.found) < settings.minConfidence) {
    CloseY4mInput(&input);
    return Fail(source.heldEndError);
  }
  if (!ConfidentEnough(outcome, settings, input.header.interlace)) {
    CloseY4mInput(&input);
    return kAutoNotConfidentStatus;
  }
  FilterCommandSettings chosen = settings.filter;
  // Only the shifts change; all other user options carry over to the filter run.
  std::copy_n(outcome.correction.shifts, 4, chosen.job.shifts);
  return FinishFilterRun(chosen, &run, &source);
}
