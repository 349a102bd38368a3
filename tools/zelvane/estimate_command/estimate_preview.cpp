/*
 * Picks and writes the estimate's preview: each measured frame's before picture is scanned in
 * overlapping areas, and the frame holding the most combed area so far keeps its before and after
 * pictures and that area. WriteEstimatePreview then writes those pictures, with that area, as a
 * labelled PNG.
 */
#include "tools/zelvane/estimate_command/estimate_preview.h"

#include <algorithm>

#include "tools/zelvane/combing_measure.h"

void ConsiderPreviewFrame(EstimatePreview* preview, int64_t frameNumber, const std::vector<PixelYC>& before,
                          const std::vector<PixelYC>& after) {
  const int32_t width = preview->width;
  const int32_t height = preview->height;
  const int32_t areaWidth = std::min(width, kEstimatePreviewWidth);
  const int32_t areaHeight = std::min(height, kEstimatePreviewHeight);
  // Areas overlap by half; tops on even rows keep each field's rows in place.
  const int32_t stepX = std::max(1, areaWidth / 2);
  // Kept even and at least 2: with areaHeight 270, stepY is 134.
  const int32_t stepY = std::max(2, areaHeight / 2 & ~1);
  bool better = false;
  // The last top is clamped to the last even start that fits, so the bottom edge is still scanned;
  // height 480 with areaHeight 480 gives one row of areas.
  for (int32_t top = 0;; top = std::min(top + stepY, (height - areaHeight) & ~1)) {
    for (int32_t left = 0;; left = std::min(left + stepX, width - areaWidth)) {
      const PixelYC* corner = before.data() + static_cast<ptrdiff_t>(top) * width + left;
      constexpr ptrdiff_t kPixelStride = sizeof(PixelYC) / sizeof(int16_t);
      const double combing = CombingMeasure(&corner->y, kPixelStride, kPixelStride * width, areaWidth, areaHeight, 0);
      // Strictly greater: on a tie the earlier area and frame stay.
      if (combing > preview->combing) {
        preview->combing = combing;
        preview->area = PixelRect{left, top, left + areaWidth, top + areaHeight};
        preview->frame = frameNumber;
        better = true;
      }
      if (left >= width - areaWidth) break;
    }
    if (top >= ((height - areaHeight) & ~1)) break;
  }
  if (better) {
    preview->found = true;
    // The pictures are copied only when this frame improved on the best.
    preview->before = before;
    preview->after = after;
  }
}

bool WriteEstimatePreview(std::FILE* file, const std::string& path, const EstimatePreview& preview, int32_t zoom,
                          std::string* error) {
  return WriteLabelledPreviewPng(file, path, preview.before.data(), preview.after.data(), preview.width, preview.area,
                                 zoom, error);
}
