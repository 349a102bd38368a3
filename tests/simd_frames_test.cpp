// Whole fields and frames at every level against the two-pass definition at
// the scalar level: random geometry (1- to 3-row frames, strides beyond the
// width, regions touching each edge or lying outside), random shifts and
// settings, sentinel guards around both buffers. The fused field shift, the
// SIMD row functions and the frame driver are all covered by comparing the
// whole edit buffer, columns beyond the width included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "plugin/frame_driver.h"
#include "plugin/settings.h"
#include "shift/cpu_level.h"
#include "shift/field_shift.h"
#include "shift/row_kernels.h"
#include "shift/shift_kernel.h"
#include "simd_levels.h"

namespace {

// Display-service callbacks for GuardedFrame: the scenario's serviceAllows decides which of the
// two the frame's services table points at, so the region display is either permitted (1) or
// refused (0).
int32_t ServiceAllows(void*) { return 1; }
int32_t ServiceRefuses(void*) { return 0; }

// Inclusive at both ends, so Pick(rng, 1, 5) yields 1 through 5; callers keep lo <= hi, which is
// why region widths and heights start at 1.
int32_t Pick(std::mt19937& rng, int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }

// Shifts around the phase and whole-offset boundaries, the extremes, and any.
int32_t RandomShift(std::mt19937& rng) {
  // Multiples of 8 carry no fractional phase, 4 sits at the midpoint phase, and 1, 7, 9, 17 sit
  // just beside a whole-offset boundary; ±256 are the widest shifts drawn.
  static constexpr int32_t kShifts[] = {0, 1, -1, 3, -3, 4, -4, 7, -7, 8, -8, 9, -9, 12, -12, 16, -16, 17, -17,
                                        20, -20, 24, -24, 256, -256};
  // One draw in three takes any shift in -256..256; the rest take a listed boundary value.
  if (rng() % 3 == 0) return Pick(rng, -256, 256);
  return kShifts[rng() % (sizeof(kShifts) / sizeof(kShifts[0]))];
}

// One random frame: geometry, the tracks and check boxes in the plug-in's index order, the frame
// number and flags that choose the field, and the display service's answer.
struct Scenario {
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t track[kTrackBarCount];
  int32_t check[kCheckBoxCount];
  int32_t frameNumber;
  uint32_t flags;
  bool serviceAllows;
};

// Region start and extent along one axis of `size` pixels or rows.
void RandomRegionAxis(std::mt19937& rng, int32_t size, int32_t* start, int32_t* extent) {
  // Cases 4 and 5 both fall to the default, so a region lying inside the axis is drawn twice as
  // often as each of the other shapes.
  switch (rng() % 6) {
    case 0:  // the whole axis
      *start = 0;
      *extent = size;
      break;
    case 1:  // touching the start
      *start = 0;
      *extent = Pick(rng, 1, size);
      break;
    case 2:  // touching or passing the end
      *start = Pick(rng, 0, size - 1);
      *extent = size - *start + Pick(rng, 0, 3);
      break;
    case 3:  // outside the frame, or before it
      *start = rng() % 2 == 0 ? size + Pick(rng, 0, 3) : -Pick(rng, 1, 5);
      *extent = Pick(rng, 1, size + 6);
      break;
    default:  // anywhere inside
      *start = Pick(rng, 0, size - 1);
      *extent = Pick(rng, 1, size - *start);
      break;
  }
}

Scenario RandomScenario(std::mt19937& rng) {
  Scenario s{};
  // A third of frames are only 1 to 7 rows tall, so the four-row vertical taps and field rows run
  // out at both edges.
  s.height = rng() % 3 == 0 ? Pick(rng, 1, 7) : Pick(rng, 8, 48);
  s.width = rng() % 4 == 0 ? Pick(rng, 1, 6) : Pick(rng, 7, rng() % 4 == 0 ? 160 : 60);
  // Half the frames have 1 to 9 padding columns; these lie in the compared edit span too.
  s.stride = s.width + (rng() % 2 == 0 ? 0 : Pick(rng, 1, 9));
  for (int32_t i = 0; i < 4; ++i) s.track[i] = RandomShift(rng);
  RandomRegionAxis(rng, s.height, &s.track[kTrackRegionTop], &s.track[kTrackRegionHeight]);
  RandomRegionAxis(rng, s.width, &s.track[kTrackRegionLeft], &s.track[kTrackRegionWidth]);
  s.check[kCheckFillFromOtherField] = static_cast<int32_t>(rng() % 2);
  s.check[kCheckOneFieldPerFrame] = rng() % 4 == 0 ? 1 : 0;
  s.check[kCheckInvertFieldParity] = static_cast<int32_t>(rng() % 2);
  s.check[kCheckShowRegion] = rng() % 4 == 0 ? 1 : 0;
  s.frameNumber = static_cast<int32_t>(rng() % 1000);
  s.flags = rng() % 2 == 0 ? kFrameFlagInvertParity : 0;
  s.serviceAllows = rng() % 2 == 0;
  return s;
}

// A frame of the scenario: edit and temp inside sentinel guards, both full of
// random pixels (the temp buffer's pixels beyond the width reach the result).
struct GuardedFrame {
  // Both buffers start as exact copies of the given pixels, so an expected and an actual frame
  // built from the same vectors begin identical.
  GuardedFrame(const Scenario& s, const std::vector<PixelYC>& edit, const std::vector<PixelYC>& temp)
      : scenario(s), editBuffer(static_cast<int32_t>(edit.size())), tempBuffer(static_cast<int32_t>(temp.size())) {
    std::copy(edit.begin(), edit.end(), editBuffer.data());
    std::copy(temp.begin(), temp.end(), tempBuffer.data());
    services.IsRangeDisplayAllowed = s.serviceAllows ? ServiceAllows : ServiceRefuses;
    // The instance reads the tracks and check boxes from this frame's own scenario copy.
    instance.track = scenario.track;
    instance.check = scenario.check;
    instance.services = &services;
    info.flags = s.flags;
    info.edit = editBuffer.data();
    info.temp = tempBuffer.data();
    info.width = s.width;
    info.height = s.height;
    info.stride = s.stride;
    info.frameNumber = s.frameNumber;
  }
  // The whole stride-by-height span without its guards, padding columns included.
  std::vector<PixelYC> Edit() const {
    return std::vector<PixelYC>(editBuffer.data(), editBuffer.data() + editBuffer.spanPixels());
  }

  Scenario scenario;
  GuardedPixels editBuffer;
  GuardedPixels tempBuffer;
  HostServices services = {};
  FilterInstance instance = {};
  FrameInfo info = {};
};

std::vector<PixelYC> RandomPixels(std::mt19937& rng, const Scenario& s) {
  // The size is computed in size_t so height times stride is not formed in int32_t; padding pixels
  // are random too.
  std::vector<PixelYC> pixels(static_cast<size_t>(s.height) * s.stride);
  for (PixelYC& p : pixels) p = RandomPixel(rng);
  return pixels;
}

// The kernel depends only on the shift's phase; the passes also take the shift itself for its
// whole offset.
ShiftKernel KernelFor(int32_t shift) {
  ShiftKernel kernel{};
  BuildShiftKernel(&kernel, shift);
  return kernel;
}

// One field by the definition: the horizontal pass, then the vertical pass.
void TwoPassField(const GuardedFrame& f, int32_t field) {
  // Horizontal pass (edit to temp) strictly before the vertical pass (temp to edit), each with its
  // own shift's kernel.
  const int32_t horizontal = f.scenario.track[HorizontalShiftTrackBar(field)];
  const int32_t vertical = f.scenario.track[VerticalShiftTrackBar(field)];
  ShiftFieldHorizontalWithKernel(f.instance, f.info, horizontal, field, KernelFor(horizontal));
  ShiftFieldVerticalWithKernel(f.instance, f.info, vertical, field, KernelFor(vertical));
}

// The frame by the definition: the due fields' two passes, then the display.
void TwoPassFrame(const GuardedFrame& f) {
  const Scenario& s = f.scenario;
  // Frame parity, flipped once by the host flag and again by the check box: frame 7 with both
  // flips set gives 1 ^ 1 ^ 1 = 1.
  int32_t parity = s.frameNumber & 1;
  if ((s.flags & kFrameFlagInvertParity) != 0) parity ^= 1;
  if (s.check[kCheckInvertFieldParity] != 0) parity ^= 1;
  for (int32_t field = 0; field < 2; ++field) {
    if (s.check[kCheckOneFieldPerFrame] != 0 && field != parity) continue;
    // A field whose two shifts are both zero is left untouched.
    if (s.track[HorizontalShiftTrackBar(field)] == 0 && s.track[VerticalShiftTrackBar(field)] == 0) continue;
    TwoPassField(f, field);
  }
  // The region is shown only when the check box asks for it and the service allows it.
  if (s.check[kCheckShowRegion] != 0 && s.serviceAllows) ShowRange(&f.instance, &f.info);
}

::testing::Message Describe(const Scenario& s, int iteration) {
  ::testing::Message m;
  // Geometry, shifts, region and check boxes, so that a failure can be rebuilt from the announced
  // seed.
  m << "iteration " << iteration << ": " << s.width << "x" << s.height << " stride " << s.stride << ", shifts "
    << s.track[0] << " " << s.track[1] << " " << s.track[2] << " " << s.track[3] << ", region top "
    << s.track[kTrackRegionTop] << " left " << s.track[kTrackRegionLeft] << " height " << s.track[kTrackRegionHeight]
    << " width " << s.track[kTrackRegionWidth] << ", checks " << s.check[0] << s.check[1] << s.check[2] << s.check[3];
  return m;
}

// The first differing pixel, as row and column, or nothing.
::testing::AssertionResult SameEdit(const std::vector<PixelYC>& expected, const std::vector<PixelYC>& actual,
                                    int32_t stride) {
  // Flat index to position: stride 10, index 23 is row 2, column 3. Both spans come from the same
  // scenario, so their sizes agree.
  for (size_t i = 0; i < expected.size(); ++i) {
    if (!SamePixel(expected[i], actual[i])) {
      return ::testing::AssertionFailure()
             << "edit row " << i / stride << ", column " << i % stride << " is (" << actual[i].y << ", "
             << actual[i].cb << ", " << actual[i].cr << "), the two passes give (" << expected[i].y << ", "
             << expected[i].cb << ", " << expected[i].cr << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// The scalar level is included, so the fused field code is also checked without SIMD row
// functions.
std::vector<CpuLevel> AllLevels() { return {CpuLevel::kScalar, CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512}; }

class FramesAtLevel : public ::testing::TestWithParam<CpuLevel> {
 protected:
  void SetUp() override { ZELVANE_REQUIRE_CPU_LEVEL(GetParam()); }
};

// Expected by the two passes capped at scalar, actual by the fused field shift capped at the
// tested level; each cap ends with its block.
TEST_P(FramesAtLevel, FusedFieldShiftMatchesTheTwoPasses) {
  std::mt19937 rng(AnnouncedSeed("FramesAtLevel.FusedFieldShiftMatchesTheTwoPasses"));
  for (int iteration = 0; iteration < 600; ++iteration) {
    const Scenario s = RandomScenario(rng);
    const int32_t field = static_cast<int32_t>(rng() % 2);
    const std::vector<PixelYC> edit = RandomPixels(rng, s);
    const std::vector<PixelYC> temp = RandomPixels(rng, s);

    GuardedFrame expected(s, edit, temp);
    {
      ScopedCpuLevelCap cap(CpuLevel::kScalar);
      TwoPassField(expected, field);
    }
    GuardedFrame actual(s, edit, temp);
    {
      ScopedCpuLevelCap cap(GetParam());
      // Without this check a cap that failed to take effect would compare the scalar code with
      // itself.
      ASSERT_EQ(ActiveRowKernels().level, GetParam());
      const int32_t horizontal = s.track[HorizontalShiftTrackBar(field)];
      const int32_t vertical = s.track[VerticalShiftTrackBar(field)];
      ShiftFieldWithKernels(actual.instance, actual.info, horizontal, vertical, field, KernelFor(horizontal),
                            KernelFor(vertical));
    }
    ASSERT_TRUE(SameEdit(expected.Edit(), actual.Edit(), s.stride)) << Describe(s, iteration) << ", field " << field;
    // Guards are checked only on the actual frame; the expected frame is the definition's output.
    ASSERT_TRUE(actual.editBuffer.GuardsIntact() && actual.tempBuffer.GuardsIntact()) << Describe(s, iteration);
  }
}

// Both fields advancing together must leave the frame as field 0 and then
// field 1 would, also when each field's fill reads the other's rows.
TEST_P(FramesAtLevel, FieldsShiftedTogetherMatchTheTwoPassesFieldByField) {
  std::mt19937 rng(AnnouncedSeed("FramesAtLevel.FieldsShiftedTogetherMatchTheTwoPassesFieldByField"));
  for (int iteration = 0; iteration < 600; ++iteration) {
    const Scenario s = RandomScenario(rng);
    const std::vector<PixelYC> edit = RandomPixels(rng, s);
    const std::vector<PixelYC> temp = RandomPixels(rng, s);

    GuardedFrame expected(s, edit, temp);
    {
      ScopedCpuLevelCap cap(CpuLevel::kScalar);
      TwoPassField(expected, 0);
      TwoPassField(expected, 1);
    }
    GuardedFrame actual(s, edit, temp);
    {
      ScopedCpuLevelCap cap(GetParam());
      ASSERT_EQ(ActiveRowKernels().level, GetParam());
      // Indexed by track bar so that each FieldShift points at its own bar's kernel; the array
      // outlives the call that reads it.
      ShiftKernel kernels[4];
      for (int32_t bar = 0; bar < 4; ++bar) kernels[bar] = KernelFor(s.track[bar]);
      FieldShift shifts[2];
      for (int32_t field = 0; field < 2; ++field) {
        const TrackBar horizontal = HorizontalShiftTrackBar(field);
        const TrackBar vertical = VerticalShiftTrackBar(field);
        shifts[field] = FieldShift{s.track[horizontal], s.track[vertical], &kernels[horizontal], &kernels[vertical]};
      }
      // Both fields go in one call, yet the result must equal field 0 then field 1 done
      // separately.
      ShiftFieldsWithKernels(actual.instance, actual.info, shifts);
    }
    ASSERT_TRUE(SameEdit(expected.Edit(), actual.Edit(), s.stride)) << Describe(s, iteration);
    ASSERT_TRUE(actual.editBuffer.GuardsIntact() && actual.tempBuffer.GuardsIntact()) << Describe(s, iteration);
  }
}

TEST_P(FramesAtLevel, ProcessFrameMatchesTheTwoPassDefinition) {
  std::mt19937 rng(AnnouncedSeed("FramesAtLevel.ProcessFrameMatchesTheTwoPassDefinition"));
  for (int iteration = 0; iteration < 400; ++iteration) {
    const Scenario s = RandomScenario(rng);
    const std::vector<PixelYC> edit = RandomPixels(rng, s);
    const std::vector<PixelYC> temp = RandomPixels(rng, s);

    GuardedFrame expected(s, edit, temp);
    {
      ScopedCpuLevelCap cap(CpuLevel::kScalar);
      TwoPassFrame(expected);
    }
    GuardedFrame actual(s, edit, temp);
    {
      ScopedCpuLevelCap cap(GetParam());
      ASSERT_EQ(ActiveRowKernels().level, GetParam());
      // ProcessFrame is expected to report 1 for every scenario, the shown region included.
      EXPECT_EQ(ProcessFrame(&actual.instance, &actual.info), 1);
    }
    ASSERT_TRUE(SameEdit(expected.Edit(), actual.Edit(), s.stride)) << Describe(s, iteration);
    ASSERT_TRUE(actual.editBuffer.GuardsIntact() && actual.tempBuffer.GuardsIntact()) << Describe(s, iteration);
  }
}

// One suite per level; levels the CPU lacks are held back by the check in SetUp.
INSTANTIATE_TEST_SUITE_P(Levels, FramesAtLevel, ::testing::ValuesIn(AllLevels()), LevelTestName);

}  // namespace
