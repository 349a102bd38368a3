// Random frames and settings, in and out of the settings' ranges, against the
// independent per-pixel model of tests/reference_filter: the engine at every
// row-kernel table (fused and as separate passes), and the plug-in's
// ProcessFrame as the host calls it. Both buffers sit flush against a
// no-access page, on one side or the other, so that any read or write beyond
// them faults; the slack on the other side is checked for stray writes.
// ZELVANE_TEST_SEED replays a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "page_guarded_pixels.h"
#include "plugin/frame_driver.h"
#include "reference_filter.h"
#include "shift/field_shift.h"
#include "shift/row_kernels.h"
#include "shift/shift_kernel.h"
#include "simd_levels.h"

namespace {

int32_t Pick(std::mt19937& rng, int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }

// Shifts around the phase and whole-offset boundaries, the extremes, any value
// in range, and now and then any 32-bit value.
int32_t RandomShift(std::mt19937& rng) {
  static constexpr int32_t kShifts[] = {0, 1, -1, 3, -3, 4, -4, 7, -7, 8, -8, 9, -9, 12, -12, 15, -15, 16, -16,
                                        17, -17, 20, -20, 24, -24, 256, -256};
  switch (rng() % 12) {
    case 0:
      return static_cast<int32_t>(rng());
    case 1:
    case 2:
    case 3:
      return Pick(rng, -256, 256);
    default:
      return kShifts[rng() % (sizeof(kShifts) / sizeof(kShifts[0]))];
  }
}

struct Scenario {
  int32_t width;
  int32_t height;
  int32_t stride;
  ReferenceFrameSettings settings;
};

// Region start and extent along one axis of `size` pixels or rows.
void RandomRegionAxis(std::mt19937& rng, int32_t size, int32_t* start, int32_t* extent) {
  switch (rng() % 7) {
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
    case 4:  // values no host slider gives
      *start = rng() % 2 == 0 ? static_cast<int32_t>(rng()) : Pick(rng, 0, size);
      *extent = rng() % 2 == 0 ? static_cast<int32_t>(rng()) : -Pick(rng, 0, 5);
      break;
    default:  // anywhere inside
      *start = Pick(rng, 0, size - 1);
      *extent = Pick(rng, 1, size - *start);
      break;
  }
}

Scenario RandomScenario(std::mt19937& rng) {
  Scenario s{};
  s.height = rng() % 3 == 0 ? Pick(rng, 1, 11) : Pick(rng, 12, 48);
  s.width = rng() % 4 == 0 ? Pick(rng, 1, 6) : Pick(rng, 7, rng() % 4 == 0 ? 160 : 60);
  s.stride = s.width + (rng() % 2 == 0 ? 0 : Pick(rng, 1, 9));
  ReferenceFrameSettings& f = s.settings;
  for (int32_t i = 0; i < 4; ++i) f.track[i] = RandomShift(rng);
  RandomRegionAxis(rng, s.height, &f.track[4], &f.track[6]);
  RandomRegionAxis(rng, s.width, &f.track[5], &f.track[7]);
  f.check[0] = static_cast<int32_t>(rng() % 2);
  f.check[1] = rng() % 4 == 0 ? 1 : 0;
  f.check[2] = static_cast<int32_t>(rng() % 2);
  f.check[3] = rng() % 4 == 0 ? static_cast<int32_t>(rng() | 1) : 0;
  f.frameNumber = static_cast<int32_t>(rng());
  f.hostInvertsParity = rng() % 2 == 0;
  f.hostAllowsDisplay = rng() % 2 == 0;
  return s;
}

::testing::Message Describe(const Scenario& s, int iteration) {
  const ReferenceFrameSettings& f = s.settings;
  ::testing::Message m;
  m << "iteration " << iteration << ": " << s.width << "x" << s.height << " stride " << s.stride << ", shifts "
    << f.track[0] << " " << f.track[1] << " " << f.track[2] << " " << f.track[3] << ", region top " << f.track[4]
    << " left " << f.track[5] << " height " << f.track[6] << " width " << f.track[7] << ", checks " << f.check[0]
    << f.check[1] << f.check[2] << (f.check[3] != 0) << ", frame " << f.frameNumber << ", host flag "
    << f.hostInvertsParity << ", display allowed " << f.hostAllowsDisplay;
  return m;
}

// One frame's buffers as the filter sees them, flush against a no-access page.
struct GuardedFrame {
  GuardedFrame(const Scenario& s, const std::vector<PixelYC>& editPixels, const std::vector<PixelYC>& tempPixels,
               PageGuardedPixels::Flush flush)
      : pixels(editPixels.size()), edit(pixels, flush), temp(pixels, flush) {
    std::copy(editPixels.begin(), editPixels.end(), edit.data());
    std::copy(tempPixels.begin(), tempPixels.end(), temp.data());
    buffers = FrameBuffers{edit.data(), temp.data(), s.width, s.height, s.stride};
  }
  std::vector<PixelYC> Edit() { return std::vector<PixelYC>(edit.data(), edit.data() + pixels); }
  std::vector<PixelYC> Temp() { return std::vector<PixelYC>(temp.data(), temp.data() + pixels); }
  bool SlackIntact() const { return edit.SlackIntact() && temp.SlackIntact(); }

  size_t pixels;
  PageGuardedPixels edit;
  PageGuardedPixels temp;
  FrameBuffers buffers{};
};

// The first differing pixel, as row and column, or nothing.
::testing::AssertionResult SameEdit(const std::vector<PixelYC>& expected, const std::vector<PixelYC>& actual,
                                    int32_t stride) {
  for (size_t i = 0; i < expected.size(); ++i) {
    if (!SamePixel(expected[i], actual[i])) {
      return ::testing::AssertionFailure()
             << "edit row " << i / stride << ", column " << i % stride << " is (" << actual[i].y << ", "
             << actual[i].cb << ", " << actual[i].cr << "), the reference gives (" << expected[i].y << ", "
             << expected[i].cb << ", " << expected[i].cr << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<PixelYC> RandomPixels(std::mt19937& rng, const Scenario& s) {
  std::vector<PixelYC> pixels(static_cast<size_t>(s.height) * s.stride);
  for (PixelYC& p : pixels) p = RandomPixel(rng);
  return pixels;
}

// A scenario, its buffers, and what the reference makes of them.
struct Case {
  Scenario scenario;
  std::vector<PixelYC> edit;
  std::vector<PixelYC> temp;
  std::vector<PixelYC> expectedEdit;
  std::vector<PixelYC> expectedTemp;
};

Case RandomCase(std::mt19937& rng) {
  Case c;
  c.scenario = RandomScenario(rng);
  c.edit = RandomPixels(rng, c.scenario);
  c.temp = RandomPixels(rng, c.scenario);
  c.expectedEdit = c.edit;
  c.expectedTemp = c.temp;
  const Scenario& s = c.scenario;
  ReferenceFilterFrame(s.settings, s.width, s.height, s.stride, c.expectedEdit, c.expectedTemp);
  return c;
}

// Alternate sides, so that over-reads and under-reads both fault.
PageGuardedPixels::Flush FlushFor(int iteration) {
  return iteration % 2 == 0 ? PageGuardedPixels::Flush::kAgainstPageAfter
                            : PageGuardedPixels::Flush::kAgainstPageBefore;
}

InterpolationWeights WeightsOf(int32_t shift) {
  ShiftKernel kernel{};
  BuildShiftKernel(&kernel, shift);
  return PackInterpolationWeights(kernel);
}

// The engine's job for the scenario, with the row functions under test.
ShiftJob JobFor(const Scenario& s, const FrameBuffers& buffers, const RowKernels& kernels) {
  const ReferenceFrameSettings& f = s.settings;
  ShiftJob job{};
  job.frame = buffers;
  job.region = ClipShiftRegion(f.track[4], f.track[5], f.track[6], f.track[7], s.width, s.height);
  job.fillFromOtherField = f.check[0] != 0;
  const int32_t parity = (f.frameNumber & 1) ^ (f.hostInvertsParity ? 1 : 0) ^ (f.check[2] != 0 ? 1 : 0);
  for (int32_t field = 0; field < 2; ++field) {
    const int32_t horizontal = f.track[2 * field + 1];
    const int32_t vertical = f.track[2 * field];
    job.field[field] = FieldShiftJob{(f.check[1] == 0 || parity == field) && (horizontal != 0 || vertical != 0),
                                     SplitShift(horizontal), SplitShift(vertical), WeightsOf(horizontal),
                                     WeightsOf(vertical)};
  }
  job.kernels = &kernels;
  return job;
}

void ShowRegionIfAsked(const Scenario& s, const FrameBuffers& buffers, const RowKernels& kernels) {
  const ReferenceFrameSettings& f = s.settings;
  if (f.check[3] != 0 && f.hostAllowsDisplay) ShowRegion(buffers, f.track[4], f.track[5], f.track[6], f.track[7], kernels);
}

std::vector<KernelTable> AllKernelTables() {
  std::vector<KernelTable> tables = {{CpuLevel::kScalar, RowKernelVariant::kPlain}};
  for (const KernelTable& table : SimdKernelTables()) tables.push_back(table);
  return tables;
}

class EngineAgainstReference : public ::testing::TestWithParam<KernelTable> {
 protected:
  void SetUp() override { ZELVANE_REQUIRE_KERNEL_TABLE(GetParam()); }
};

TEST_P(EngineAgainstReference, RandomFramesFusedAndAsSeparatePasses) {
  const RowKernels* kernels = RowKernelsVariant(GetParam().level, GetParam().variant);
  ASSERT_NE(kernels, nullptr);
  std::mt19937 rng(AnnouncedSeed("EngineAgainstReference"));
  for (int iteration = 0; iteration < 600; ++iteration) {
    const Case c = RandomCase(rng);
    const Scenario& s = c.scenario;
    const std::vector<PixelYC>& edit = c.edit;
    const std::vector<PixelYC>& temp = c.temp;
    const std::vector<PixelYC>& expected = c.expectedEdit;
    const auto flush = FlushFor(iteration);
    GuardedFrame fused(s, edit, temp, flush);
    ASSERT_TRUE(fused.edit.ok() && fused.temp.ok());
    const ShiftJob job = JobFor(s, fused.buffers, *kernels);
    ShiftFields(job);
    ShowRegionIfAsked(s, fused.buffers, *kernels);
    ASSERT_TRUE(SameEdit(expected, fused.Edit(), s.stride)) << "fused, " << Describe(s, iteration);
    ASSERT_TRUE(fused.SlackIntact()) << "fused, " << Describe(s, iteration);

    GuardedFrame passes(s, edit, temp, flush);
    ASSERT_TRUE(passes.edit.ok() && passes.temp.ok());
    const ShiftJob passJob = JobFor(s, passes.buffers, *kernels);
    for (int32_t field = 0; field < 2; ++field) {
      if (!passJob.field[field].due) continue;
      ShiftFieldHorizontalPass(passJob, field);
      ShiftFieldVerticalPass(passJob, field);
    }
    ShowRegionIfAsked(s, passes.buffers, *kernels);
    ASSERT_TRUE(SameEdit(expected, passes.Edit(), s.stride)) << "two passes, " << Describe(s, iteration);
    ASSERT_TRUE(SameEdit(c.expectedTemp, passes.Temp(), s.stride)) << "temp after two passes, " << Describe(s, iteration);
    ASSERT_TRUE(passes.SlackIntact()) << "two passes, " << Describe(s, iteration);
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, EngineAgainstReference, ::testing::ValuesIn(AllKernelTables()), KernelTableTestName);

int32_t ServiceAllows(void*) { return 1; }
int32_t ServiceRefuses(void*) { return 0; }

// The plug-in as the host drives it, at the row functions it picks itself
// (capped by ZELVANE_CPU in the capped runs of this program): field choice,
// kernel cache and display included.
TEST(PluginAgainstReference, ProcessFrameOnRandomFrames) {
  std::mt19937 rng(AnnouncedSeed("PluginAgainstReference"));
  for (int iteration = 0; iteration < 600; ++iteration) {
    const Case c = RandomCase(rng);
    const Scenario& s = c.scenario;
    const std::vector<PixelYC>& expected = c.expectedEdit;
    GuardedFrame frame(s, c.edit, c.temp, FlushFor(iteration));
    ASSERT_TRUE(frame.edit.ok() && frame.temp.ok());
    HostServices services{};
    services.IsRangeDisplayAllowed = s.settings.hostAllowsDisplay ? ServiceAllows : ServiceRefuses;
    FilterInstance instance{};
    instance.track = s.settings.track;
    instance.check = s.settings.check;
    instance.services = &services;
    FrameInfo info{};
    info.flags = s.settings.hostInvertsParity ? kFrameFlagInvertParity : 0;
    info.edit = frame.edit.data();
    info.temp = frame.temp.data();
    info.width = s.width;
    info.height = s.height;
    info.stride = s.stride;
    info.frameNumber = s.settings.frameNumber;
    ASSERT_EQ(ProcessFrame(&instance, &info), 1);
    ASSERT_TRUE(SameEdit(expected, frame.Edit(), s.stride)) << Describe(s, iteration);
    ASSERT_TRUE(frame.SlackIntact()) << Describe(s, iteration);
  }
}

}  // namespace
