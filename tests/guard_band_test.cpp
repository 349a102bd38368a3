// Random frames and settings, in and out of range, inside sentinel memory:
// nothing outside the edit and temp buffers may change.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "plugin/frame_driver.h"
#include "shift/field_shift.h"
#include "test_frame.h"

namespace {

// Each buffer has this many sentinel pixels on each side. A stray write up to 64 pixels past
// either end of the handed-out part changes one and is caught.
constexpr size_t kGuardPixels = 64;
// Fills every guard pixel; GuardsIntact compares against it.
constexpr PixelYC kSentinel = {0x5a5a, -0x2b2c, 0x1234};

// A buffer with sentinel pixels before and after the part handed to the plug-in.
struct GuardedBuffer {
  // Storage holds kGuardPixels sentinels, the handed-out pixels, then kGuardPixels more; data()
  // skips the first band.
  explicit GuardedBuffer(size_t pixels) : storage(pixels + 2 * kGuardPixels, kSentinel) {}
  PixelYC* data() { return storage.data() + kGuardPixels; }
  // Checks both bands in one loop, walking the front band from the start and the back band from
  // the end.
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuardPixels; ++i) {
      if (!(storage[i] == kSentinel) || !(storage[storage.size() - 1 - i] == kSentinel)) return false;
    }
    return true;
  }
  std::vector<PixelYC> storage;
};

int32_t ServiceYes(void*) { return 1; }

// One draw in eight is any 32-bit value and one in eight is 0 down to -99. The other six are
// uniform in [lo, hi], so lo and hi must satisfy lo <= hi.
int32_t RandomSetting(std::mt19937& rng, int32_t lo, int32_t hi) {
  // Mostly in range, sometimes far outside it.
  switch (rng() % 8) {
    case 0: return static_cast<int32_t>(rng());
    case 1: return -static_cast<int32_t>(rng() % 100);
    default: return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  }
}

TEST(GuardBand, RandomFramesNeverTouchMemoryOutsideTheirBuffers) {
  // A fresh seed each run covers different frames, and the SCOPED_TRACE puts the seed in every
  // failure message so a run can be told apart.
  const uint32_t seed = std::random_device{}();
  std::mt19937 rng(seed);
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  for (int iteration = 0; iteration < 400; ++iteration) {
    const int32_t width = 1 + static_cast<int32_t>(rng() % 40);
    const int32_t height = 1 + static_cast<int32_t>(rng() % 24);
    // Stride exceeds width by 0 to 3 pixels, and the buffers hold height times stride pixels.
    const int32_t stride = width + static_cast<int32_t>(rng() % 4);
    const size_t pixels = static_cast<size_t>(height) * stride;
    GuardedBuffer edit(pixels);
    GuardedBuffer temp(pixels);
    for (size_t i = 0; i < pixels; ++i) {
      edit.data()[i] = PixelYC{static_cast<int16_t>(rng()), static_cast<int16_t>(rng()), static_cast<int16_t>(rng())};
      temp.data()[i] = PixelYC{static_cast<int16_t>(rng()), static_cast<int16_t>(rng()), static_cast<int16_t>(rng())};
    }
    int32_t track[kTrackBarCount];
    // Four shifts come first, then region start (0..48) and extent (1..48). Frames are at most 40
    // by 24, so even in-range regions can run past them.
    for (int i = 0; i < 4; ++i) track[i] = RandomSetting(rng, -256, 256);
    for (int i = 4; i < 6; ++i) track[i] = RandomSetting(rng, 0, 48);
    for (int i = 6; i < 8; ++i) track[i] = RandomSetting(rng, 1, 48);
    int32_t check[kCheckBoxCount];
    for (int32_t& box : check) box = static_cast<int32_t>(rng() % 2);
    HostServices services{};
    services.IsRangeDisplayAllowed = ServiceYes;
    FilterInstance instance{};
    // The instance points at these local arrays, which live until the end of the iteration.
    instance.track = track;
    instance.check = check;
    instance.services = &services;
    FrameInfo frame{};
    frame.edit = edit.data();
    frame.temp = temp.data();
    frame.width = width;
    frame.height = height;
    frame.stride = stride;
    frame.frameNumber = static_cast<int32_t>(rng());

    // Copied before the call for the no-op check below; only edit is compared, never temp.
    const std::vector<PixelYC> editBefore(edit.data(), edit.data() + pixels);
    EXPECT_EQ(ProcessFrame(&instance, &frame), 1);
    ASSERT_TRUE(edit.GuardsIntact() && temp.GuardsIntact())
        << "iteration " << iteration << " frame " << width << "x" << height << " stride " << stride;
    // With every shift at 0 and no region display, no pass runs at all.
    if (check[kCheckShowRegion] == 0 && track[0] == 0 && track[1] == 0 && track[2] == 0 && track[3] == 0) {
      // Compares the frame's edit pixels against the copy taken before ProcessFrame.
      ASSERT_TRUE(std::equal(editBefore.begin(), editBefore.end(), edit.data())) << "iteration " << iteration;
    }
  }
}

}  // namespace
