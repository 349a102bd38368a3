#include "tools/zelvane/filter_job.h"

#include <algorithm>

#include "plugin/settings.h"

FilterSettings PluginSettingsForFrame(const FilterJob& job, int32_t width, int32_t height) {
  FilterSettings settings = PluginDefaultSettings();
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

bool ChromaPerField(const FilterJob& job, const Y4mHeader& header) {
  switch (job.chromaFields) {
    case ChromaFieldsMode::kPerField:
      return true;
    case ChromaFieldsMode::kPerFrame:
      return false;
    case ChromaFieldsMode::kFromStream:
      break;
  }
  return header.interlace != 'p';
}

std::vector<std::string> IneffectiveSettingWarnings(const FilterJob& job, const Y4mHeader& header) {
  std::vector<std::string> warnings;
  const Y4mFormat& format = header.format;
  if (job.region.given && (job.region.x >= format.width || job.region.y >= format.height)) {
    warnings.push_back("--region " + std::to_string(job.region.x) + "," + std::to_string(job.region.y) + "," +
                       std::to_string(job.region.width) + "," + std::to_string(job.region.height) +
                       " lies wholly outside the " + std::to_string(format.width) + "x" +
                       std::to_string(format.height) + " picture: nothing is shifted");
  }
  if (job.invertParity && !job.fieldRate) {
    warnings.push_back("--invert-parity acts only with --field-rate; it changes nothing here");
  }
  const bool shifts =
      std::any_of(std::begin(job.shifts), std::end(job.shifts), [](int32_t shift) { return shift != 0; });
  if (shifts && header.interlace == 'p') {
    warnings.push_back(
        "the stream is tagged progressive (Ip), yet field shifts are set: its even and odd rows are moved as two "
        "fields");
  }
  return warnings;
}
