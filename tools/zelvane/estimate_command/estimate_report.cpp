/*
 * Turns an estimate's outcome into the text report and the JSON object. EstimateNotesAfterMessage
 * builds the extra notes: a timing contradiction with the ffmpeg retag that fits, then the
 * stretches in eighths. The text notes, the JSON notes and the scene report all take their notes
 * from it, so every output lists the same notes in the same order. Every free-text string placed
 * in JSON goes through JsonEscaped, and the track-bar labels are written as UTF-8 for a terminal.
 */
#include "tools/zelvane/estimate_command/estimate_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plugin/settings.h"

namespace {

// A field timing in words, for notes.
const char* TimingProse(FieldTiming timing) {
  // The progressive case breaks out to the return after the switch, so any value outside the four
  // enumerators also reads as progressive frames.
  switch (timing) {
    case FieldTiming::kTopFirst:
      return "top field first";
    case FieldTiming::kBottomFirst:
      return "bottom field first";
    case FieldTiming::kTelecine:
      return "telecined film (3:2 pulldown)";
    case FieldTiming::kProgressive:
      break;
  }
  return "progressive frames";
}

// What the stream's I tag says, and where it names no timing, the timing
// read in its place.
std::string TagProse(char tag, FieldTiming readAs) {
  const std::string read = std::string("read as ") + TimingProse(readAs) + ")";
  switch (tag) {
    case 't':
      return "the stream's I tag (It: top field first)";
    case 'b':
      return "the stream's I tag (Ib: bottom field first)";
    case 'p':
      return "the stream's I tag (Ip: progressive)";
    case 'm':
      return "the stream's I tag (Im: mixed, " + read;
    case '?':
      return "the stream's I tag (I?: unknown, " + read;
    default:
      break;
  }
  return "the stream, which has no I tag (" + read;
}

std::string ContradictionNote(const FieldMisalignment& found, const EstimateSettings& settings, char interlaceTag) {
  const std::string expected = settings.timingGiven
                                   ? std::string("--timing (") + TimingProse(settings.expectedTiming) + ")"
                                   : TagProse(interlaceTag, settings.expectedTiming);
  std::string note =
      std::string("the clip measures as ") + TimingProse(found.timing) + ", which contradicts " + expected;
  // The retag advice follows the measured timing, not the expected one; setfield has no telecine
  // value, so that case only says so.
  switch (found.timing) {
    case FieldTiming::kTopFirst:
      return note + "; retag the stream with ffmpeg -vf setfield=tff";
    case FieldTiming::kBottomFirst:
      return note + "; retag the stream with ffmpeg -vf setfield=bff";
    case FieldTiming::kProgressive:
      // Telecined film whose motion hides its cadence (a zoom about the
      // middle) measures so too; its mixed frames are not progressive.
      return note +
             "; retag the stream with ffmpeg -vf setfield=prog, unless it is telecined film (whose whole "
             "frames measure so too)";
    case FieldTiming::kTelecine:
      break;
  }
  return note + "; no I tag value says telecine";
}

int32_t Eighths(double value) { return static_cast<int32_t>(std::lround(std::isfinite(value) ? value * 8.0 : 0.0)); }

std::string StretchesNote(const std::vector<MisalignmentStretch>& stretches) {
  std::string note = "the misalignment changes over the clip: ";
  for (size_t i = 0; i < stretches.size(); ++i) {
    const MisalignmentStretch& stretch = stretches[i];
    char part[128];
    // %+d always prints a sign, so a stretch reads as "frames 0-99: +3/8, -1/8", and every part
    // after the first is prefixed with "; ".
    std::snprintf(part, sizeof part, "%sframes %lld-%lld: %+d/8, %+d/8", i == 0 ? "" : "; ",
                  static_cast<long long>(stretch.firstFrame), static_cast<long long>(stretch.lastFrame),
                  Eighths(stretch.horizontal), Eighths(stretch.vertical));
    note += part;
  }
  return note + ". One setting cannot fit them all: correct each stretch on its own with --frames FIRST:LAST";
}

}  // namespace

// The contradiction comes before the stretches; EstimateTextNotes, EstimateJsonNotes and the scene
// report print them in this order. A single stretch is no change and gives no note.
std::vector<std::string> EstimateNotesAfterMessage(const FieldMisalignment& found, const EstimateSettings& settings,
                                                   char interlaceTag) {
  std::vector<std::string> notes;
  if (found.timingContradictsExpected) notes.push_back(ContradictionNote(found, settings, interlaceTag));
  if (found.stretches.size() >= 2) notes.push_back(StretchesNote(found.stretches));
  return notes;
}

std::string JsonEscaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string EstimateTextNotes(const FieldMisalignment& found, const EstimateSettings& settings, char interlaceTag) {
  std::string text;
  // An empty estimator message gives no line, so with no contradiction and fewer than two
  // stretches the result is empty.
  if (!found.message.empty()) text += "note: " + found.message + "\n";
  for (const std::string& note : EstimateNotesAfterMessage(found, settings, interlaceTag))
    text += "note: " + note + "\n";
  return text;
}

std::string EstimateJsonNotes(const FieldMisalignment& found, const EstimateSettings& settings, char interlaceTag) {
  // "message" is always written, even when empty. The stretches' opening bracket is written here
  // and closed below, so with fewer than two stretches the member is an empty list, matching the
  // text notes.
  std::string json = "\"message\": \"" + JsonEscaped(found.message) +
                     "\", \"timing-given\": " + (settings.timingGiven ? "true" : "false") +
                     ", \"timing-contradicts-expected\": " + (found.timingContradictsExpected ? "true" : "false") +
                     ", \"stretches\": [";
  if (found.stretches.size() >= 2) {
    for (size_t i = 0; i < found.stretches.size(); ++i) {
      const MisalignmentStretch& stretch = found.stretches[i];
      json += (i == 0 ? "[" : ", [") + std::to_string(stretch.firstFrame) + ", " + std::to_string(stretch.lastFrame) +
              ", " + std::to_string(Eighths(stretch.horizontal)) + ", " + std::to_string(Eighths(stretch.vertical)) +
              "]";
    }
  }
  // "notes" leaves out the estimator's message, which already has its own member.
  json += "], \"notes\": [";
  const std::vector<std::string> notes = EstimateNotesAfterMessage(found, settings, interlaceTag);
  for (size_t i = 0; i < notes.size(); ++i) json += (i == 0 ? "\"" : ", \"") + JsonEscaped(notes[i]) + "\"";
  return json + "]";
}

namespace {

// The track bars' labels as UTF-8 for a terminal (the plug-in stores them in
// code page 932).
const char* TrackBarLabelUtf8(TrackBar track) {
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
  // Any other track value gets an empty label.
  return "";
}

}  // namespace

std::string CorrectionOptionText(const FieldCorrection& correction) {
  const std::string text = ShiftOptionsText(correction.shifts);
  // ShiftOptionsText gives an empty string when every shift is 0.
  return text.empty() ? "(none: all shifts 0)" : text;
}

std::string TrackBarValuesText(const FieldCorrection& correction) {
  std::string text;
  char part[64];
  // The four bars in index order, ", " before all but the first, each as "index label = shift".
  for (TrackBar track : {kTrackTopVertical, kTrackTopHorizontal, kTrackBottomVertical, kTrackBottomHorizontal}) {
    std::snprintf(part, sizeof part, "%s%d %s = %d", text.empty() ? "" : ", ", static_cast<int>(track),
                  TrackBarLabelUtf8(track), correction.shifts[track]);
    text += part;
  }
  return text;
}

std::string EstimateJsonMembers(const EstimateOutcome& outcome, int64_t frames, int32_t framesSampled,
                                char interlaceTag) {
  const FieldMisalignment& found = outcome.found;
  // `shifts` is indexed by track bar, so the JSON's h/v order is set by the indices picked here,
  // not by the array's order.
  const int32_t* s = outcome.correction.shifts;
  char text[1024];
  // The string ends with ", " so that the members from EstimateJsonNotes follow directly; its last
  // member closes without a trailing comma.
  std::snprintf(text, sizeof text,
                "\"top-h\": %d, \"top-v\": %d, \"bottom-h\": %d, \"bottom-v\": %d, \"confidence\": %.3f, "
                "\"misalignment-h\": %.4f, \"misalignment-v\": %.4f, \"timing\": \"%s\", \"timing-measured\": %s, "
                "\"frames\": %lld, \"frames-sampled\": %d, \"measurements\": %d, \"combing-before\": %.3f, "
                "\"combing-after\": %.3f, ",
                s[kTrackTopHorizontal], s[kTrackTopVertical], s[kTrackBottomHorizontal], s[kTrackBottomVertical],
                ReportedConfidence(found), Finite(found.horizontal), Finite(found.vertical),
                FieldTimingName(found.timing), found.timingMeasured ? "true" : "false", static_cast<long long>(frames),
                static_cast<int>(framesSampled), found.measurements, Finite(outcome.combing.before),
                Finite(outcome.combing.after));
  return text + EstimateJsonNotes(found, outcome.settings, interlaceTag);
}

std::string EstimateJsonReport(const EstimateOutcome& outcome, const ClipSample& clip) {
  // Appended, not joined with operator+: GCC 12 warns falsely on "{" + string.
  std::string json = "{";
  // clip.frameCount is the clip's length, and pairsSampled the count of pairs the estimate used.
  json += EstimateJsonMembers(outcome, clip.frameCount, outcome.pairsSampled, clip.header.interlace);
  json += "}\n";
  return json;
}

std::string EstimateTextReport(const EstimateOutcome& outcome, const ClipSample& clip, const std::string& input,
                               bool stretchGiven) {
  const FieldMisalignment& found = outcome.found;
  const Y4mFormat& format = clip.header.format;
  std::string text;
  char line[512];
  std::string frames = FrameCountText(clip.frameCount);
  if (stretchGiven) {
    // For a --frames stretch the count names its frames: firstFrame 100 and frameCount 50 give
    // "frames 100 to 149 (...)". Zero frames are named separately, since first + count - 1 would
    // lie before the first.
    frames = clip.frameCount == 0 ? "no frames from frame " + std::to_string(clip.firstFrame)
                                  : "frames " + std::to_string(clip.firstFrame) + " to " +
                                        std::to_string(clip.firstFrame + clip.frameCount - 1) + " (" + frames + ")";
  }
  std::snprintf(line, sizeof line, "zelvane estimate: %s, %dx%d, %s, %d sampled\n",
                input == "-" ? "standard input" : input.c_str(), format.width, format.height, frames.c_str(),
                static_cast<int>(outcome.pairsSampled));
  text += line;
  // Magnitudes are printed with a direction word taken from the sign: horizontal -0.25 prints
  // "0.250 pixel left", and 0 counts as right or low. The signed eighths follow in parentheses.
  // The timing source is "measured" before "given", otherwise "assumed".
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
  text += "tool options: " + CorrectionOptionText(outcome.correction) + "\n";
  text += "plug-in track bars: " + TrackBarValuesText(outcome.correction) + "\n";
  // The figure printed comes from ReportedConfidenceHundredths, but the low-confidence warning
  // tests ReportedConfidence against 0.5.
  std::snprintf(line, sizeof line, "confidence: %.2f%s\n", ReportedConfidenceHundredths(found),
                ReportedConfidence(found) < 0.5 ? " (low: check the result before relying on it)" : "");
  text += line;
  std::snprintf(line, sizeof line, "combing over the sampled frames (8-bit codes): before %.2f, after %.2f\n",
                outcome.combing.before, outcome.combing.after);
  text += line;
  // The notes close the report, the estimator's message first.
  text += EstimateTextNotes(found, outcome.settings, clip.header.interlace);
  return text;
}
