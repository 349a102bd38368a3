/*
 * Drives ProcessFrame on a 4 x 4 frame as the host would and checks the decisions the driver makes
 * around the shift. These are which fields it shifts for a frame's parity, host flag and check
 * box, and when it asks the host whether the region may be shown. They also cover that a
 * bottom-field fill reads the already shifted top field, and that the module's kernel cache
 * rebuilds only changed settings. Finally, frames that cannot describe a buffer must be left
 * alone. CountingService records its calls in globals that every DriverFrame constructor resets.
 */
#include <gtest/gtest.h>

#include <vector>

#include "plugin/frame_driver.h"
#include "plugin/kernel_cache.h"
#include "test_frame.h"

namespace {

// Each DriverFrame constructor resets these, so a test must build its frame before changing
// g_serviceAnswer.
int g_serviceCalls = 0;
void* g_serviceHandle = nullptr;
int32_t g_serviceAnswer = 1;

// Counts each call, keeps the handle the driver passed and answers g_serviceAnswer. An answer of 1
// lets the region be shown; 0 refuses it.
int32_t ZELVANE_CDECL CountingService(void* editHandle) {
  ++g_serviceCalls;
  g_serviceHandle = editHandle;
  return g_serviceAnswer;
}

// A 4 x 4 frame whose top field rows hold 1..4 per column and bottom rows 11..14.
struct DriverFrame : TestFrame {
  DriverFrame() : TestFrame(4, 4) {
    CoverFrame();
    services.IsRangeDisplayAllowed = CountingService;
    // Pointing the handle at info lets a test check that the driver passes info.editHandle through
    // unchanged.
    info.editHandle = &info;
    for (int32_t r = 0; r < 4; ++r) {
      for (int32_t c = 0; c < 4; ++c) E(r, c) = PixelYC{static_cast<int16_t>((r % 2) * 10 + c + 1), 0, 0};
    }
    g_serviceCalls = 0;
    g_serviceAnswer = 1;
  }
  int32_t Run() { return ProcessFrame(&instance, &info); }
  bool RowShifted(int32_t row) { return E(row, 1).y == E(row, 0).y; }  // a shift of 8 repeats column 0
};

struct ParityCase {
  bool oneFieldPerFrame;
  bool hostFlag;
  bool invertParity;
  int32_t frameNumber;
  bool topProcessed;
  bool bottomProcessed;
};

TEST(FrameDriver, ChoosesFieldsByFrameParityHostFlagAndCheckBox) {
  // When oneFieldPerFrame is on, the shifted field is the one whose index is (frameNumber & 1) XOR
  // host flag XOR check box. Frame 3 with the host flag gives 1 XOR 1 = 0, the top field. Frame -1
  // counts as odd, since -1 & 1 is 1.
  const ParityCase cases[] = {
      {false, false, false, 0, true, true},  {false, true, true, 1, true, true},
      {true, false, false, 0, true, false},  {true, false, false, 1, false, true},
      {true, false, false, 2, true, false},  {true, true, false, 0, false, true},
      {true, false, true, 0, false, true},   {true, true, true, 0, true, false},
      {true, true, false, 3, true, false},   {true, false, true, -1, true, false},
  };
  for (const ParityCase& c : cases) {
    DriverFrame f;
    // Both fields get a whole-pixel shift, so RowShifted can tell for each field whether it ran.
    f.track[kTrackTopHorizontal] = 8;
    f.track[kTrackBottomHorizontal] = 8;
    f.check[kCheckOneFieldPerFrame] = c.oneFieldPerFrame;
    f.check[kCheckInvertFieldParity] = c.invertParity;
    f.info.flags = c.hostFlag ? kFrameFlagInvertParity : 0;
    f.info.frameNumber = c.frameNumber;
    EXPECT_EQ(f.Run(), 1);
    EXPECT_EQ(f.RowShifted(0), c.topProcessed) << "frame " << c.frameNumber;
    EXPECT_EQ(f.RowShifted(1), c.bottomProcessed) << "frame " << c.frameNumber;
  }
}

TEST(FrameDriver, CallsTheHostServiceOnlyWhenTheRegionIsShown) {
  DriverFrame off;
  const std::vector<PixelYC> before = off.edit;
  EXPECT_EQ(off.Run(), 1);
  // With every shift at 0 and the display box off, the service is never asked.
  EXPECT_EQ(g_serviceCalls, 0);
  EXPECT_EQ(off.edit, before) << "all shifts 0: nothing changes";

  DriverFrame refused;
  refused.check[kCheckShowRegion] = 1;
  // Set after the constructor, which resets the answer to 1.
  g_serviceAnswer = 0;
  refused.Run();
  EXPECT_EQ(g_serviceCalls, 1);
  EXPECT_EQ(g_serviceHandle, &refused.info);
  EXPECT_EQ(refused.edit, before);

  DriverFrame shown;
  shown.check[kCheckShowRegion] = 1;
  shown.track[kTrackTopHorizontal] = 8;
  shown.Run();
  EXPECT_EQ(g_serviceCalls, 1);
  // Top row 0, column 1, becomes 1 after the shift and 4095 - 1 once inverted. Bottom row 1 is not
  // shifted, so it keeps 12 and shows 4095 - 12; the display therefore covers both fields.
  EXPECT_EQ(shown.E(0, 1).y, 4095 - 1) << "the display inverts the shifted picture";
  EXPECT_EQ(shown.E(1, 1).y, 4095 - 12);
}

TEST(FrameDriver, BottomFieldFillReadsTheAlreadyShiftedTopField) {
  DriverFrame f;
  f.check[kCheckFillFromOtherField] = 1;
  f.track[kTrackTopHorizontal] = -8;     // top rows become 2, 3, 4, 4
  f.track[kTrackBottomHorizontal] = 8;   // bottom column 0 has no source: fill
  f.Run();
  EXPECT_EQ(f.E(0, 0).y, 2);
  // Row 1 takes (2 + 2) >> 1 from the shifted rows 0 and 2. Reading them before the top field was
  // shifted would give 1.
  EXPECT_EQ(f.E(1, 0).y, 2) << "mean of the shifted top rows 0 and 2";
}

class KernelCacheTest : public ::testing::Test {
 protected:
  // The cache is module state that outlives a test. Clearing it before and after each test keeps
  // one test's cached shifts from deciding what another rebuilds.
  void SetUp() override { ModuleKernelCache() = KernelCache{}; }
  void TearDown() override { ModuleKernelCache() = KernelCache{}; }
};

TEST_F(KernelCacheTest, BuildsOnlyTheKernelsWhoseSettingChanged) {
  DriverFrame f;
  f.track[kTrackTopHorizontal] = 3;
  f.Run();
  const KernelCache& cache = ModuleKernelCache();
  EXPECT_EQ(cache.cachedShift[kTrackTopHorizontal], 3);
  EXPECT_EQ(cache.kernel[kTrackTopHorizontal].weight[1], 12847);
  // Only the changed setting gets a kernel. Settings 0, 2 and 3 keep the zeroed weights of a fresh
  // cache.
  for (int setting : {0, 2, 3}) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cache.kernel[setting].weight[i], 0) << "setting " << setting;
  }

  // An unchanged setting is not rebuilt, a changed one is, even at the same phase.
  ModuleKernelCache().kernel[kTrackTopHorizontal].weight[0] = 777;
  // The 777 was planted by hand; it survives only if this run rebuilds nothing.
  f.Run();
  EXPECT_EQ(cache.kernel[kTrackTopHorizontal].weight[0], 777);
  // 11 is 3 plus a whole pixel of 8, so the phase is the same. The cached shift still differs, so
  // the kernel is rebuilt.
  f.track[kTrackTopHorizontal] = 11;
  f.Run();
  EXPECT_EQ(cache.kernel[kTrackTopHorizontal].weight[0], -1269);

  // Back to 0 builds the identity and caches 0.
  f.track[kTrackTopHorizontal] = 0;
  f.Run();
  EXPECT_EQ(cache.cachedShift[kTrackTopHorizontal], 0);
  EXPECT_EQ(cache.kernel[kTrackTopHorizontal].weight[1], 32768);
}

struct BadFrameCase {
  const char* what;
  int32_t width, height, stride;
  bool nullEdit, nullTemp;
};

TEST_F(KernelCacheTest, LeavesFramesThatCannotDescribeABufferUntouched) {
  // In every case, with a shift and the region display set, any work done would change edit or
  // temp or call the service.
  const BadFrameCase cases[] = {
      {"zero width", 0, 4, 4, false, false},    {"negative height", 4, -1, 4, false, false},
      {"zero height", 4, 0, 4, false, false},   {"stride below width", 4, 4, 3, false, false},
      {"null edit", 4, 4, 4, true, false},      {"null temp", 4, 4, 4, false, true},
  };
  for (const BadFrameCase& c : cases) {
    DriverFrame f;
    f.track[kTrackTopHorizontal] = 3;
    f.check[kCheckShowRegion] = 1;
    const std::vector<PixelYC> editBefore = f.edit;
    const std::vector<PixelYC> tempBefore = f.temp;
    f.info.width = c.width;
    f.info.height = c.height;
    f.info.stride = c.stride;
    if (c.nullEdit) f.info.edit = nullptr;
    if (c.nullTemp) f.info.temp = nullptr;
    // The driver still returns 1 for a frame it skips.
    EXPECT_EQ(f.Run(), 1) << c.what;
    EXPECT_EQ(f.edit, editBefore) << c.what;
    EXPECT_EQ(f.temp, tempBefore) << c.what;
    EXPECT_EQ(g_serviceCalls, 0) << c.what;
  }
}

}  // namespace
