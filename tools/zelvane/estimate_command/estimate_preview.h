// The estimate's preview, made to show errors: the most combed part of the
// frames the combing was measured on, before and after the correction,
// zoomed and labelled. Where the answer is wrong the "after" half still
// combs there, instead of a frame the correction happens to suit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host_interface.h"
#include "tools/zelvane/preview_png.h"

// The area shown, in frame pixels (smaller frames are shown whole).
constexpr int32_t kEstimatePreviewWidth = 160;
constexpr int32_t kEstimatePreviewHeight = 120;
constexpr int32_t kEstimatePreviewDefaultZoom = 4;

struct EstimatePreview {
  int32_t width = 0;  // of the frames
  int32_t height = 0;
  bool found = false;
  int64_t frame = 0;
  PixelRect area;
  double combing = -1.0;  // of the area before the correction
  std::vector<PixelYC> before;
  std::vector<PixelYC> after;
};

// Keeps the frame if one of its areas combs more, before the correction, than
// any area of the frames seen so far.
void ConsiderPreviewFrame(EstimatePreview* preview, int64_t frameNumber, const std::vector<PixelYC>& before,
                          const std::vector<PixelYC>& after);

bool WriteEstimatePreview(std::FILE* file, const std::string& path, const EstimatePreview& preview, int32_t zoom,
                          std::string* error);
