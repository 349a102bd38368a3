// A frame and filter instance as a host would hand them over, owned by the test.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_interface.h"
#include "plugin/settings.h"
#include "shift/field_shift.h"
#include "shift/row_kernels.h"
#include "shift/shift_kernel.h"

// Compares all three components, so that gtest's EXPECT_EQ can compare pixels and vectors of
// pixels.
inline bool operator==(const PixelYC& a, const PixelYC& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

// Owns every buffer and array that `instance` and `info` point into, so a copy would still point
// at the original's storage; that is why copying is deleted.
struct TestFrame {
  TestFrame(int32_t width, int32_t height, int32_t stride = 0)
      : edit(static_cast<size_t>(height) * (stride != 0 ? stride : width)), temp(edit.size()) {
    // The track bars start at their defaults; the check boxes stay zero.
    for (int i = 0; i < kTrackBarCount; ++i) track[i] = kTrackBarDefaults[i];
    instance.track = track;
    instance.check = check;
    instance.services = &services;
    info.edit = edit.data();
    info.temp = temp.data();
    info.width = width;
    info.height = height;
    info.stride = stride != 0 ? stride : width;
  }
  TestFrame(const TestFrame&) = delete;
  TestFrame& operator=(const TestFrame&) = delete;

  // Both accessors index row * stride + column with no bounds check; the column must stay below
  // the stride.
  PixelYC& E(int32_t row, int32_t column) { return edit[static_cast<size_t>(row) * info.stride + column]; }
  PixelYC& T(int32_t row, int32_t column) { return temp[static_cast<size_t>(row) * info.stride + column]; }

  // Region = the whole frame.
  void CoverFrame() {
    track[kTrackRegionTop] = 0;
    track[kTrackRegionLeft] = 0;
    track[kTrackRegionHeight] = info.height;
    track[kTrackRegionWidth] = info.width;
  }
  // Stores the region as given, even outside the frame; FieldJob clips it against the frame size
  // through ClipShiftRegion.
  void SetRegion(int32_t left, int32_t top, int32_t width, int32_t height) {
    track[kTrackRegionLeft] = left;
    track[kTrackRegionTop] = top;
    track[kTrackRegionWidth] = width;
    track[kTrackRegionHeight] = height;
  }

  std::vector<PixelYC> edit;
  std::vector<PixelYC> temp;
  int32_t track[kTrackBarCount] = {};
  int32_t check[kCheckBoxCount] = {};
  HostServices services = {};
  FilterInstance instance = {};
  FrameInfo info = {};
};

// Ys of row `row` of a buffer, columns [0, count).
inline std::vector<int> RowY(const std::vector<PixelYC>& buffer, int32_t stride, int32_t row, int32_t count) {
  std::vector<int> ys;
  for (int32_t c = 0; c < count; ++c) ys.push_back(buffer[static_cast<size_t>(row) * stride + c].y);
  return ys;
}

// Builds the shift's kernel and packs it into the weights the row functions take.
inline InterpolationWeights WeightsFor(int32_t shift) {
  ShiftKernel kernel{};
  BuildShiftKernel(&kernel, shift);
  return PackInterpolationWeights(kernel);
}

// The engine's job for one field of the frame, with the frame's region and
// fill settings, on the scalar row functions unless told otherwise. The
// weights default to those built for the shifts.
inline ShiftJob FieldJob(TestFrame& f, int32_t field, int32_t horizontalShift, int32_t verticalShift,
                         const InterpolationWeights* horizontalWeights = nullptr,
                         const InterpolationWeights* verticalWeights = nullptr,
                         const RowKernels& kernels = *RowKernelsVariant(CpuLevel::kScalar, RowKernelVariant::kPlain)) {
  // Only the chosen field is marked due; the other stays zero-initialised. The job keeps a pointer
  // to `kernels`, so the table must outlive the job.
  ShiftJob job{};
  job.frame = FrameBuffers{f.info.edit, f.info.temp, f.info.width, f.info.height, f.info.stride};
  job.region = ClipShiftRegion(f.track[kTrackRegionTop], f.track[kTrackRegionLeft], f.track[kTrackRegionHeight],
                               f.track[kTrackRegionWidth], f.info.width, f.info.height);
  job.fillFromOtherField = f.check[kCheckFillFromOtherField] != 0;
  FieldShiftJob& shifted = job.field[field];
  shifted.due = true;
  shifted.horizontal = SplitShift(horizontalShift);
  shifted.vertical = SplitShift(verticalShift);
  shifted.horizontalWeights = horizontalWeights != nullptr ? *horizontalWeights : WeightsFor(horizontalShift);
  shifted.verticalWeights = verticalWeights != nullptr ? *verticalWeights : WeightsFor(verticalShift);
  job.kernels = &kernels;
  return job;
}
