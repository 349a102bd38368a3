/*
 * Turns an estimator's answer into the extra notes of a report, in text and in JSON.
 * EstimateNotesAfterMessage is the one source of those notes: a measured timing that contradicts
 * the expected one, with the ffmpeg filter that retags the stream, and the stretches of differing
 * misalignment. EstimateTextNotes puts the estimator's own message first, then prefixes each note
 * with "note: ". EstimateJsonNotes writes the same notes as JSON strings beside the raw stretch
 * list. Stretch offsets go through Eighths in both forms, so the text and the JSON show the same
 * numbers.
 */
#include "tools/zelvane/estimate_report.h"

#include <cmath>
#include <cstdio>

namespace {

// A field timing in words, for notes.
const char* TimingProse(FieldTiming timing) {
  // kProgressive breaks out of the switch, so the return after it serves both progressive and any
  // value outside the enum.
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

// What the stream's I tag says, as ExpectedTiming reads it.
std::string TagProse(char tag) {
  // 'm' and '?' are described as read as top field first, like a missing tag. The default case
  // covers 0, which stands for no tag, and any other character.
  switch (tag) {
    case 't':
      return "the stream's I tag (It: top field first)";
    case 'b':
      return "the stream's I tag (Ib: bottom field first)";
    case 'p':
      return "the stream's I tag (Ip: progressive)";
    case 'm':
      return "the stream's I tag (Im: mixed, read as top field first)";
    case '?':
      return "the stream's I tag (I?: unknown, read as top field first)";
    default:
      break;
  }
  return "the stream, which has no I tag (read as top field first)";
}

std::string ContradictionNote(const FieldMisalignment& found, const EstimateSettings& settings, char interlaceTag) {
  const std::string expected = settings.timingGiven
                                   ? std::string("--timing (") + TimingProse(settings.expectedTiming) + ")"
                                   : TagProse(interlaceTag);
  std::string note = std::string("the clip measures as ") + TimingProse(found.timing) + ", which contradicts " + expected;
  // The retag advice follows the measured timing. Telecine has no setfield value, so it falls
  // through to a note that says so.
  switch (found.timing) {
    case FieldTiming::kTopFirst:
      return note + "; retag the stream with ffmpeg -vf setfield=tff";
    case FieldTiming::kBottomFirst:
      return note + "; retag the stream with ffmpeg -vf setfield=bff";
    case FieldTiming::kProgressive:
      return note + "; retag the stream with ffmpeg -vf setfield=prog";
    case FieldTiming::kTelecine:
      break;
  }
  return note + "; no I tag value says telecine";
}

// Rounds to the nearest eighth, halves away from zero. A non-finite value becomes 0, so the cast
// never sees NaN or infinity. Examples: 2.6 gives 20.8, which rounds to 21; -0.3125 gives -2.5,
// which rounds to -3.
int32_t Eighths(double value) { return static_cast<int32_t>(std::lround(std::isfinite(value) ? value * 8.0 : 0.0)); }

// Stretches 0-99 at (2.625, 0) and 100-199 at (0, -0.125) give "frames 0-99: +21/8, +0/8; frames
// 100-199: +0/8, -1/8". %+d always prints a sign, so zero shows as +0.
std::string StretchesNote(const std::vector<MisalignmentStretch>& stretches) {
  std::string note = "the misalignment changes over the clip: ";
  for (size_t i = 0; i < stretches.size(); ++i) {
    const MisalignmentStretch& stretch = stretches[i];
    char part[128];
    std::snprintf(part, sizeof part, "%sframes %lld-%lld: %+d/8, %+d/8", i == 0 ? "" : "; ",
                  static_cast<long long>(stretch.firstFrame), static_cast<long long>(stretch.lastFrame),
                  Eighths(stretch.horizontal), Eighths(stretch.vertical));
    note += part;
  }
  return note + ". One setting cannot fit them all: correct each stretch on its own with --frames FIRST:LAST";
}

}  // namespace

std::vector<std::string> EstimateNotesAfterMessage(const FieldMisalignment& found, const EstimateSettings& settings,
                                           char interlaceTag) {
  std::vector<std::string> notes;
  if (found.timingContradictsExpected) notes.push_back(ContradictionNote(found, settings, interlaceTag));
  // A single stretch is one misalignment throughout, so it adds no note.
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
  // An empty estimator message adds no line, so with no notes either the result is the empty
  // string.
  if (!found.message.empty()) text += "note: " + found.message + "\n";
  for (const std::string& note : EstimateNotesAfterMessage(found, settings, interlaceTag)) text += "note: " + note + "\n";
  return text;
}

std::string EstimateJsonNotes(const FieldMisalignment& found, const EstimateSettings& settings, char interlaceTag) {
  std::string json = "\"message\": \"" + JsonEscaped(found.message) + "\", \"timing-given\": " +
                     (settings.timingGiven ? "true" : "false") + ", \"timing-contradicts-expected\": " +
                     (found.timingContradictsExpected ? "true" : "false") + ", \"stretches\": [";
  // The array is filled under the same two-or-more rule as the text note. Each entry is [first,
  // last, right eighths, down eighths].
  if (found.stretches.size() >= 2) {
    for (size_t i = 0; i < found.stretches.size(); ++i) {
      const MisalignmentStretch& stretch = found.stretches[i];
      json += (i == 0 ? "[" : ", [") + std::to_string(stretch.firstFrame) + ", " + std::to_string(stretch.lastFrame) +
              ", " + std::to_string(Eighths(stretch.horizontal)) + ", " + std::to_string(Eighths(stretch.vertical)) +
              "]";
    }
  }
  json += "], \"notes\": [";
  const std::vector<std::string> notes = EstimateNotesAfterMessage(found, settings, interlaceTag);
  // Each note is escaped and quoted, with commas only between entries.
  for (size_t i = 0; i < notes.size(); ++i) json += (i == 0 ? "\"" : ", \"") + JsonEscaped(notes[i]) + "\"";
  return json + "]";
}
