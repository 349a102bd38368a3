#include <algorithm>

#include "shift/column_span.h"
#include "shift/field_shift.h"
#include "shift/frame_rows.h"
#include "shift/horizontal_row.h"

namespace {

struct HorizontalRowJob {
  const PixelYC* src;        // edit row
  PixelYC* dst;              // output row, indexed by frame column
  const PixelYC* fillAbove;  // null when out-of-region sources keep their value
  const PixelYC* fillBelow;
  const PixelYC* prefetch;   // a row to fetch into the cache meanwhile, or null
};

// Asks for the 64-byte lines of pixels [0, count) without waiting for them,
// into the level-2 cache: the row is needed a few rows from now, and on frames
// from memory that measured faster than fetching into level 1 (which the
// row's own loads then do from level 2).
void Prefetch(const PixelYC* pixels, int64_t count) {
  const char* bytes = reinterpret_cast<const char*>(pixels);
  const int64_t size = count * static_cast<int64_t>(sizeof(PixelYC));
  for (int64_t offset = 0; offset < size; offset += 64) __builtin_prefetch(bytes + offset, 0, 2);
}

// The interpolator runs over chunks of this many pixels, each preceded by the
// prefetch of the same columns of the row asked for: spread over the row, the
// requests keep the memory system busy without queueing up behind each other.
// A multiple of 32 pixels (192 bytes, three cache lines), so that chunks after
// the first start at the same alignment as the one before.
constexpr int32_t kPrefetchChunkPixels = 256;

void KeepOrFill(const HorizontalRowJob& job, int32_t begin, int32_t end, const RowKernels& kernels) {
  if (end <= begin) return;
  if (job.fillAbove != nullptr) {
    kernels.averageRows(job.fillAbove + begin, job.fillBelow + begin, job.dst + begin, end - begin);
  } else {
    kernels.copyRow(job.src + begin, job.dst + begin, end - begin);
  }
}

// Interpolates columns [span.begin, span.end) whose source o = c + whole lies
// in -1 .. width - 1. Taps beyond the row's ends repeat its first or last pixel.
void InterpolateSpan(const HorizontalRowJob& job, ColumnSpan span, int32_t whole, int32_t width,
                     const InterpolationWeights& weights, const RowKernels& kernels) {
  const ColumnSpan interior = ClampSpan(int64_t{1} - whole, int64_t{width} - 2 - whole, span.begin, span.end);
  const auto tap = [&](int64_t column) { return job.src[std::clamp<int64_t>(column, 0, width - 1)]; };
  const auto edgePixel = [&](int32_t c) {
    const int64_t o = int64_t{c} + whole;
    job.dst[c] = InterpolatePixel(tap(o - 1), tap(o), tap(o + 1), tap(o + 2), weights);
  };
  for (int32_t c = span.begin; c < interior.begin; ++c) edgePixel(c);
  if (job.prefetch == nullptr) {
    if (interior.size() > 0) {
      kernels.interpolateHorizontal(job.src + interior.begin + whole, job.dst + interior.begin, interior.size(),
                                    weights);
    }
  } else {
    // Chunks after the first start where dst is 64-byte aligned (one pixel
    // in every 32 is: 6k = -address mod 64 has the solution k = 11 * (-address
    // / 2) mod 32), so that the row loop's aligned stores need no extra head
    // vector per chunk.
    const uintptr_t address = reinterpret_cast<uintptr_t>(job.dst + interior.begin);
    const int32_t toAligned = static_cast<int32_t>(11 * ((64 - address % 64) % 64 / 2) % 32);
    int32_t begin = interior.begin;
    int32_t end = std::min(interior.begin + toAligned + kPrefetchChunkPixels, interior.end);
    while (begin < end) {
      Prefetch(job.prefetch + begin, end - begin);
      kernels.interpolateHorizontal(job.src + begin + whole, job.dst + begin, end - begin, weights);
      begin = end;
      end = std::min(end + kPrefetchChunkPixels, interior.end);
    }
  }
  for (int32_t c = std::max(interior.end, span.begin); c < span.end; ++c) edgePixel(c);
}

}  // namespace

HorizontalPlan PlanHorizontalShift(const ShiftJob& job, int32_t field) {
  const ShiftRegion& region = job.region;
  const ShiftSplit split = job.field[field].horizontal;
  // Columns whose source passes the region test: the source column itself at
  // phase 0, either of the two columns around the sample position otherwise.
  const int64_t firstSource = int64_t{region.left} - split.whole - (split.phase != 0 ? 1 : 0);
  const ColumnSpan sourced =
      ClampSpan(firstSource, int64_t{region.right} - split.whole, region.left, std::max(region.left, region.right));
  return HorizontalPlan{region, split, sourced, FillsFromOtherField(job), &job.field[field].horizontalWeights};
}

void ShiftRegionColumnsHorizontal(const HorizontalPlan& plan, const FrameBuffers& frame, int64_t r, PixelYC* dst,
                                  const RowKernels& kernels, const PixelYC* prefetch) {
  HorizontalRowJob job{FrameRow(frame.edit, frame, r), dst, nullptr, nullptr, prefetch};
  if (plan.fill) {
    const NeighbourRows neighbours = FillNeighbours(r, frame.height);
    job.fillAbove = FrameRow(frame.edit, frame, neighbours.above);
    job.fillBelow = FrameRow(frame.edit, frame, neighbours.below);
  }
  KeepOrFill(job, plan.region.left, plan.sourced.begin, kernels);
  KeepOrFill(job, plan.sourced.end, plan.region.right, kernels);
  if (plan.sourced.size() == 0) return;
  if (plan.split.phase == 0) {
    kernels.copyRow(job.src + plan.sourced.begin + plan.split.whole, job.dst + plan.sourced.begin, plan.sourced.size());
  } else {
    InterpolateSpan(job, plan.sourced, plan.split.whole, frame.width, *plan.weights, kernels);
  }
}

void ShiftFieldHorizontalPass(const ShiftJob& job, int32_t field) {
  const FrameBuffers& frame = job.frame;
  const HorizontalPlan plan = PlanHorizontalShift(job, field);
  const ShiftRegion& region = plan.region;

  for (int64_t r = field; r < frame.height; r += 2) {
    const PixelYC* src = FrameRow(frame.edit, frame, r);
    PixelYC* dst = FrameRow(frame.temp, frame, r);
    if (!RegionHasRow(region, r)) {
      CopyPixels(dst, src, frame.stride);
      continue;
    }
    if (!RegionHasColumns(region)) {
      CopyPixels(dst, src, frame.width);
      continue;
    }
    CopyPixels(dst, src, region.left);
    CopyPixels(dst + region.right, src + region.right, frame.width - region.right);
    ShiftRegionColumnsHorizontal(plan, frame, r, dst, *job.kernels, nullptr);
  }
}
