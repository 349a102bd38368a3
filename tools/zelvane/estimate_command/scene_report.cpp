/*
 * Formats a scene scan for people as a table, or for scripts as a JSON list. For the table, every
 * segment's option and track-bar cells are built and measured before any row is written, so the
 * columns line up; widths are counted in terminal columns, the CJK labels taking two each. Notes
 * are gathered while the rows are written and appended after the table, each prefixed with its
 * segment's frames. In JSON each segment carries "first" and "last", then the same members as
 * `estimate --json`.
 */
#include "tools/zelvane/estimate_command/scene_report.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tools/zelvane/estimate_command/estimate_report.h"

namespace {

// Columns a terminal gives UTF-8 text: two for the CJK of the track-bar
// labels (three-byte characters), one for anything else.
size_t DisplayWidth(const std::string& text) {
  // UTF-8 continuation bytes (10xxxxxx) are skipped, and a three-byte lead (1110xxxx) counts two
  // columns: "縦(TOP)" is 3 + 5 bytes and 2 + 5 = 7 columns. Four-byte leads count one.
  size_t width = 0;
  for (const unsigned char byte : text) {
    if ((byte & 0xc0) == 0x80) continue;
    width += (byte & 0xf0) == 0xe0 ? 2 : 1;
  }
  return width;
}

}  // namespace

std::string SegmentOptionText(const SceneSegment& segment) {
  // Black and too-short segments carry a default outcome whose shifts would print as none, so they
  // are named unknown instead.
  switch (segment.kind) {
    case SegmentKind::kBlack:
      return "unknown (black): left as it is";
    case SegmentKind::kTooShort:
      return "unknown (too short): left as it is";
    case SegmentKind::kMeasured:
      break;
  }
  return CorrectionOptionText(segment.outcome.correction);
}

std::string SceneTextReport(const SceneScan& scan, const std::string& input) {
  const Y4mFormat& format = scan.header.format;
  char line[512];
  // A scan from frame 0 shows only the count. Otherwise it shows the range: first 200 with 100
  // frames gives "frames 200 to 299 (...)". The temporary's c_str() lives until the snprintf call
  // has returned.
  std::snprintf(line, sizeof line, "zelvane estimate --scenes: %s, %dx%d, %s, %lld %s, %zu %s\n",
                input == "-" ? "standard input" : input.c_str(), format.width, format.height,
                scan.firstFrame == 0 ? FrameCountText(scan.frameCount).c_str()
                                     : ("frames " + std::to_string(scan.firstFrame) + " to " +
                                        std::to_string(scan.firstFrame + scan.frameCount - 1) + " (" +
                                        FrameCountText(scan.frameCount) + ")")
                                           .c_str(),
                static_cast<long long>(scan.cuts), scan.cuts == 1 ? "picture cut" : "picture cuts",
                scan.segments.size(), scan.segments.size() == 1 ? "segment" : "segments");
  std::string text = line;
  // With no segments, only the header line is printed.
  if (scan.segments.empty()) return text;
  // Column widths in terminal columns: the track-bar labels' CJK characters
  // take two each.
  size_t optionsWidth = std::string("tool options").size();
  size_t barsWidth = 0;
  std::vector<std::string> options, bars;
  for (const SceneSegment& segment : scan.segments) {
    options.push_back(SegmentOptionText(segment));
    bars.push_back(TrackBarValuesText(segment.outcome.correction));
    optionsWidth = std::max(optionsWidth, DisplayWidth(options.back()));
    barsWidth = std::max(barsWidth, DisplayWidth(bars.back()));
  }
  // Pads with spaces up to `width` display columns; the widths were taken as maxima over these
  // same cells.
  const auto padded = [](std::string cell, size_t width) { return cell.append(width - DisplayWidth(cell), ' '); };
  // First and last are right-aligned in eight columns, as the rows' %8lld are.
  std::snprintf(line, sizeof line, "%8s %8s  ", "first", "last");
  text +=
      line + padded("tool options", optionsWidth) + "  " + padded("plug-in track bars", barsWidth) + "  confidence\n";
  std::string notes;
  for (size_t i = 0; i < scan.segments.size(); ++i) {
    const SceneSegment& segment = scan.segments[i];
    std::snprintf(line, sizeof line, "%8lld %8lld  ", static_cast<long long>(segment.first),
                  static_cast<long long>(segment.last));
    char confidence[32];
    std::snprintf(confidence, sizeof confidence, "  %.2f\n", ReportedConfidenceHundredths(segment.outcome.found));
    text += line + padded(options[i], optionsWidth) + "  " + padded(bars[i], barsWidth) + confidence;
    const std::string frames =
        "note: frames " + std::to_string(segment.first) + "-" + std::to_string(segment.last) + ": ";
    // Every segment's message is noted, black and too-short ones included (theirs say why they are
    // unknown); the further notes come only for measured segments.
    if (!segment.outcome.found.message.empty()) notes += frames + segment.outcome.found.message + "\n";
    if (segment.kind != SegmentKind::kMeasured) continue;
    for (const std::string& note :
         EstimateNotesAfterMessage(segment.outcome.found, segment.outcome.settings, scan.header.interlace)) {
      notes += frames + note + "\n";
    }
  }
  return text + notes;
}

std::string SceneJsonReport(const SceneScan& scan) {
  std::string json = "[";
  for (size_t i = 0; i < scan.segments.size(); ++i) {
    const SceneSegment& segment = scan.segments[i];
    // The frame count given to the members includes both ends: last - first + 1.
    json += (i == 0 ? "{\"first\": " : ", {\"first\": ") + std::to_string(segment.first) +
            ", \"last\": " + std::to_string(segment.last) + ", " +
            EstimateJsonMembers(segment.outcome, segment.last - segment.first + 1, segment.framesSampled,
                                scan.header.interlace) +
            "}";
  }
  // No segments give "[]".
  return json + "]\n";
}
