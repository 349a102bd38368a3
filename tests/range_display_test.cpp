/*
 * Checks ShowRange against rectangles worked out by hand. Each case fills a TestFrame with one
 * colour, sets the region, runs ShowRange once and compares every pixel up to the stride, so
 * padding beyond the width must stay unchanged. A second test uses extreme 16-bit values to show
 * that inversion wraps and undoes itself.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "plugin/frame_driver.h"
#include "test_frame.h"

namespace {

struct RangeCase {
  int32_t frameWidth, frameHeight;
  int32_t left, top, width, height;
  int32_t firstRow, lastRow, firstColumn, lastColumn;  // inverted rectangle, inclusive; empty when first > last
};

// Far bounds are inclusive: one row and one column more than the shift region.
const RangeCase kRangeCases[] = {
    {720, 480, 0, 0, 640, 480, 0, 479, 0, 640},
    {640, 480, 0, 0, 640, 480, 0, 479, 0, 639},
    {16, 200, 2, 100, 3, 1, 100, 101, 2, 5},
    {16, 8, 0, 8, 3, 3, 1, 0, 0, 0},         // top at the frame height: nothing
    {16, 8, 16, 0, 3, 3, 1, 0, 0, 0},        // left at the frame width: nothing
    {16, 8, -5, -3, 2, 2, 0, 2, 0, 2},       // negative top and left count as 0
    {16, 8, 3, 2, INT_MAX, INT_MAX, 2, 7, 3, 15},
    {16, 8, INT_MAX, INT_MAX, 1, 1, 1, 0, 0, 0},
};

TEST(RangeDisplay, InvertsTheInclusiveRectangleClippedToTheFrame) {
  for (const RangeCase& c : kRangeCases) {
    // The stride is two pixels wider than the frame, so the loop below also checks padding columns
    // that no case may touch.
    TestFrame f(c.frameWidth, c.frameHeight, c.frameWidth + 2);
    for (PixelYC& p : f.edit) p = PixelYC{1000, 100, -100};
    f.SetRegion(c.left, c.top, c.width, c.height);
    ShowRange(&f.instance, &f.info);
    int mismatches = 0;
    for (int32_t r = 0; r < c.frameHeight; ++r) {
      for (int32_t col = 0; col < f.info.stride; ++col) {
        const bool inside = r >= c.firstRow && r <= c.lastRow && col >= c.firstColumn && col <= c.lastColumn;
        // Inside the rectangle, y becomes 4095 - 1000 = 3095 and cb and cr change sign.
        const PixelYC expected = inside ? PixelYC{3095, -100, 100} : PixelYC{1000, 100, -100};
        mismatches += !(f.E(r, col) == expected);
      }
    }
    EXPECT_EQ(mismatches, 0) << "frame " << c.frameWidth << "x" << c.frameHeight << " region " << c.left << ","
                             << c.top << " " << c.width << "x" << c.height;
  }
}

TEST(RangeDisplay, InvertsModulo16BitsAndTwiceRestores) {
  TestFrame f(5, 1);
  f.CoverFrame();
  const std::vector<PixelYC> before = {{0, 100, -100}, {4095, 0, 0}, {2048, -32768, 32767}, {-32768, 1, -1},
                                       {32767, 0, 0}};
  f.edit = before;
  // Assigning the vector may reallocate its storage, so the frame record is pointed at it again.
  f.info.edit = f.edit.data();
  ShowRange(&f.instance, &f.info);
  // A y of -32768 gives 4095 + 32768 = 36863, which wraps to -28673; a cb of -32768 negates to
  // itself in 16 bits.
  const std::vector<PixelYC> inverted = {{4095, -100, 100}, {0, 0, 0}, {2047, -32768, -32767},
                                         {static_cast<int16_t>(4095 + 32768 - 65536), -1, 1},
                                         {static_cast<int16_t>(4095 - 32767), 0, 0}};
  EXPECT_EQ(f.edit, inverted);
  // A second inversion restores every value, because both 4095 - y and -x are their own inverse
  // modulo 2^16.
  ShowRange(&f.instance, &f.info);
  EXPECT_EQ(f.edit, before);
}

}  // namespace
