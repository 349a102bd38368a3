#include <algorithm>

#include "plugin/kernel_cache.h"
#include "plugin/settings.h"
#include "shift/column_span.h"
#include "shift/field_shift.h"
#include "shift/frame_rows.h"
#include "shift/row_kernels.h"

namespace {

struct HorizontalRowJob {
  const PixelYC* src;  // edit row
  PixelYC* dst;        // temp row
  const PixelYC* fillAbove;  // null when out-of-region sources keep their value
  const PixelYC* fillBelow;
};

void KeepOrFill(const HorizontalRowJob& job, int32_t begin, int32_t end, const RowKernels& kernels) {
  if (end <= begin) return;
  if (job.fillAbove != nullptr) {
    kernels.averageRows(job.fillAbove + begin, job.fillBelow + begin, job.dst + begin, end - begin);
  } else {
    CopyPixels(job.dst + begin, job.src + begin, end - begin);
  }
}

// Interpolates columns [span.begin, span.end) whose source o = c + whole lies
// in -1 .. width - 1. Taps beyond the row's ends repeat its first or last pixel.
void InterpolateSpan(const HorizontalRowJob& job, ColumnSpan span, int32_t whole, int32_t width,
                     const ShiftKernel& kernel, const RowKernels& kernels) {
  const ColumnSpan interior = ClampSpan(int64_t{1} - whole, int64_t{width} - 2 - whole, span.begin, span.end);
  const auto tap = [&](int64_t column) { return job.src[std::clamp<int64_t>(column, 0, width - 1)]; };
  const auto edgePixel = [&](int32_t c) {
    const int64_t o = int64_t{c} + whole;
    job.dst[c] = InterpolatePixel(tap(o - 1), tap(o), tap(o + 1), tap(o + 2), kernel);
  };
  for (int32_t c = span.begin; c < interior.begin; ++c) edgePixel(c);
  if (interior.size() > 0) {
    kernels.interpolateHorizontal(job.src + interior.begin + whole, job.dst + interior.begin, interior.size(),
                                  kernel);
  }
  for (int32_t c = std::max(interior.end, span.begin); c < span.end; ++c) edgePixel(c);
}

}  // namespace

void ShiftFieldHorizontalWithKernel(const FilterInstance& instance, const FrameInfo& frame, int32_t shift,
                                    int32_t field, const ShiftKernel& kernel) {
  const RowKernels& kernels = ActiveRowKernels();
  const int32_t width = frame.width;
  const int32_t height = frame.height;
  const ShiftRegion region = ComputeShiftRegion(instance.track, width, height);
  const ShiftSplit split = SplitShift(shift);
  const bool fill = instance.check[kCheckFillFromOtherField] != 0 && height > 1;
  const bool regionHasColumns = region.left < region.right;

  // Columns whose source passes the region test: the source column itself at
  // phase 0, either of the two columns around the sample position otherwise.
  const int64_t firstSource = int64_t{region.left} - split.whole - (split.phase != 0 ? 1 : 0);
  const ColumnSpan sourced =
      ClampSpan(firstSource, int64_t{region.right} - split.whole, region.left, std::max(region.left, region.right));

  for (int64_t r = field; r < height; r += 2) {
    HorizontalRowJob job{FrameRow(frame.edit, frame, r), FrameRow(frame.temp, frame, r), nullptr, nullptr};
    if (!RegionHasRow(region, r)) {
      CopyPixels(job.dst, job.src, frame.stride);
      continue;
    }
    if (!regionHasColumns) {
      CopyPixels(job.dst, job.src, width);
      continue;
    }
    if (fill) {
      const NeighbourRows neighbours = FillNeighbours(r, height);
      job.fillAbove = FrameRow(frame.edit, frame, neighbours.above);
      job.fillBelow = FrameRow(frame.edit, frame, neighbours.below);
    }
    CopyPixels(job.dst, job.src, region.left);
    CopyPixels(job.dst + region.right, job.src + region.right, width - region.right);
    KeepOrFill(job, region.left, sourced.begin, kernels);
    KeepOrFill(job, sourced.end, region.right, kernels);
    if (sourced.size() == 0) continue;
    if (split.phase == 0) {
      CopyPixels(job.dst + sourced.begin, job.src + sourced.begin + split.whole, sourced.size());
    } else {
      InterpolateSpan(job, sourced, split.whole, width, kernel, kernels);
    }
  }
}

int32_t ShiftFieldHorizontal(const FilterInstance* instance, const FrameInfo* frame, int32_t shift, int32_t field) {
  ShiftFieldHorizontalWithKernel(*instance, *frame, shift, field,
                                 ModuleKernelCache().kernel[HorizontalShiftTrackBar(field)]);
  return 0;
}
