/*
 * Turns a FilterJob into the plug-in's settings for one frame, finds the segment that holds a
 * frame, decides whether chroma is sited per field, and lists settings that cannot act on a given
 * stream. Each function reads only the job and the stream header, with no state kept between
 * calls.
 */
#include "tools/zelvane/filter_job.h"

#include <algorithm>
#include <iterator>

#include "plugin/settings.h"

FilterSettings PluginSettingsForFrame(const FilterJob& job, int32_t width, int32_t height) {
  // Starting from the plug-in defaults means any setting not set below keeps the value the
  // descriptor table declares.
  FilterSettings settings = PluginDefaultSettings();
  // Track bars 0 to 3 are the shifts, in the same order as job.shifts.
  for (int32_t i = 0; i < 4; ++i) settings.track[i] = job.shifts[i];
  if (job.region.given) {
    settings.track[kTrackRegionLeft] = job.region.x;
    settings.track[kTrackRegionTop] = job.region.y;
    settings.track[kTrackRegionWidth] = job.region.width;
    settings.track[kTrackRegionHeight] = job.region.height;
  } else {
    settings.track[kTrackRegionLeft] = 0;
    settings.track[kTrackRegionTop] = 0;
    settings.track[kTrackRegionWidth] = width;
    settings.track[kTrackRegionHeight] = height;
  }
  settings.check[kCheckFillFromOtherField] = job.fillEdges ? 1 : 0;
  settings.check[kCheckOneFieldPerFrame] = job.fieldRate ? 1 : 0;
  settings.check[kCheckInvertFieldParity] = job.invertParity ? 1 : 0;
  settings.check[kCheckShowRegion] = job.showRegion ? 1 : 0;
  return settings;
}

int64_t SegmentOfFrame(const std::vector<SegmentShifts>& segments, int64_t frameNumber) {
  // upper_bound needs segments sorted by first, which the parser's order check ensures. The
  // segment before the first one starting after the frame is the only candidate. With segments
  // 0..99 and 200..299, frame 150 gives -1 because 99 < 150, and frame 250 gives 1.
  const auto after = std::upper_bound(segments.begin(), segments.end(), frameNumber,
                                      [](int64_t frame, const SegmentShifts& segment) { return frame < segment.first; });
  // begin means the frame comes before every segment.
  if (after == segments.begin() || std::prev(after)->last < frameNumber) return -1;
  return std::prev(after) - segments.begin();
}

bool ChromaPerField(const FilterJob& job, const Y4mHeader& header) {
  switch (job.chromaFields) {
    case ChromaFieldsMode::kPerField:
      return true;
    case ChromaFieldsMode::kPerFrame:
      return false;
    case ChromaFieldsMode::kFromStream:
      break;
  }
  // Any interlace tag other than 'p' counts as per-field.
  return header.interlace != 'p';
}

std::vector<std::string> IneffectiveSettingWarnings(const FilterJob& job, const Y4mHeader& header) {
  std::vector<std::string> warnings;
  const Y4mFormat& format = header.format;
  // Only the left and top edges are compared, so a region that starts inside the picture and runs
  // past its edge does not warn.
  if (job.region.given && (job.region.x >= format.width || job.region.y >= format.height)) {
    warnings.push_back("--region " + std::to_string(job.region.x) + "," + std::to_string(job.region.y) + "," +
                       std::to_string(job.region.width) + "," + std::to_string(job.region.height) +
                       " lies wholly outside the " + std::to_string(format.width) + "x" +
                       std::to_string(format.height) + " picture: nothing is shifted");
  }
  if (job.invertParity && !job.fieldRate) {
    warnings.push_back("--invert-parity acts only with --field-rate; it changes nothing here");
  }
  const auto anyShift = [](const int32_t* shifts) {
    return std::any_of(shifts, shifts + 4, [](int32_t shift) { return shift != 0; });
  };
  // Shifts count whether they are set on the job itself or in any segment.
  const bool shifts = anyShift(job.shifts) || std::any_of(job.segments.begin(), job.segments.end(),
                                                          [&](const SegmentShifts& s) { return anyShift(s.shifts); });
  if (shifts && header.interlace == 'p') {
    warnings.push_back(
        "the stream is tagged progressive (Ip), yet field shifts are set: its even and odd rows are moved as two "
        "fields");
  }
  return warnings;
}
