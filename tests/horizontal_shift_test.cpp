#include <gtest/gtest.h>

#include <vector>

#include "shift/field_shift.h"
#include "test_frame.h"

namespace {

void RunHorizontal(TestFrame& f, int32_t shift, int32_t field) {
  ShiftFieldHorizontalPass(FieldJob(f, field, shift, 0), field);
}

// Row 0 is a step from 0 to 4095 in the middle of an 8-pixel row.
struct StepCase {
  int32_t shift;
  std::vector<int> expectedY;
};

TEST(HorizontalShift, InterpolatesAStepWithClampedEdgeTapsAndNoClamping) {
  const StepCase cases[] = {
      // -255, not -256: truncation toward zero; 4350 above 4095: no clamping.
      {4, {0, 0, 0, -255, 2047, 4350, 4095, 4095}},
      {-4, {0, 0, -255, 2047, 4350, 4095, 4095, 4095}},
      {12, {0, 0, 0, 0, -255, 2047, 4350, 4095}},
      // Whole shift: column 0's source lies left of the region, so it keeps its value.
      {8, {0, 0, 0, 0, 0, 4095, 4095, 4095}},
  };
  for (const StepCase& c : cases) {
    TestFrame f(8, 2);
    f.CoverFrame();
    for (int c2 = 4; c2 < 8; ++c2) f.E(0, c2).y = 4095;
    RunHorizontal(f, c.shift, 0);
    EXPECT_EQ(RowY(f.temp, 8, 0, 8), c.expectedY) << "shift " << c.shift;
  }
}

// Region columns 2..5; row 0 holds (10c, c, -c), row 1 (1000 + c, 100, -100).
struct RegionCase {
  int32_t shift;
  bool fill;
  std::vector<int> expectedY;
  int32_t checkColumn;
  PixelYC expectedPixel;
};

TEST(HorizontalShift, KeepsOrFillsPixelsWhoseSourceLeavesTheRegion) {
  const RegionCase cases[] = {
      {8, false, {0, 10, 20, 20, 30, 40, 60, 70}, 2, {20, 2, -2}},
      {8, true, {0, 10, 1002, 20, 30, 40, 60, 70}, 2, {1002, 100, -100}},
      {-8, false, {0, 10, 30, 40, 50, 50, 60, 70}, 5, {50, 5, -5}},
      {-8, true, {0, 10, 30, 40, 50, 1005, 60, 70}, 5, {1005, 100, -100}},
      // Half a pixel: column 2 interpolates from columns 0..3, two of them
      // outside the region; 1.5 and -1.5 truncate toward zero. No fill.
      {4, false, {0, 10, 15, 25, 35, 45, 60, 70}, 2, {15, 1, -1}},
      {4, true, {0, 10, 15, 25, 35, 45, 60, 70}, 2, {15, 1, -1}},
      {-4, true, {0, 10, 25, 35, 45, 55, 60, 70}, 5, {55, 5, -5}},
      // A pixel and a half: column 2 samples halfway between source columns 0
      // and 1, both outside the region, so it keeps its value or takes the
      // fill; column 3 samples between columns 1 and 2 and is interpolated.
      {12, false, {0, 10, 20, 15, 25, 35, 60, 70}, 2, {20, 2, -2}},
      {12, true, {0, 10, 1002, 15, 25, 35, 60, 70}, 2, {1002, 100, -100}},
  };
  for (const RegionCase& c : cases) {
    TestFrame f(8, 2);
    f.SetRegion(2, 0, 4, 2);
    f.check[kCheckFillFromOtherField] = c.fill;
    for (int col = 0; col < 8; ++col) {
      f.E(0, col) = PixelYC{static_cast<int16_t>(10 * col), static_cast<int16_t>(col), static_cast<int16_t>(-col)};
      f.E(1, col) = PixelYC{static_cast<int16_t>(1000 + col), 100, -100};
    }
    RunHorizontal(f, c.shift, 0);
    EXPECT_EQ(RowY(f.temp, 8, 0, 8), c.expectedY) << "shift " << c.shift << " fill " << c.fill;
    EXPECT_EQ(f.T(0, c.checkColumn), c.expectedPixel) << "shift " << c.shift << " fill " << c.fill;
  }
}

TEST(HorizontalShift, FillRoundsTowardMinusInfinityAndUsesTheRowAboveAtTheBottom) {
  // Field 1 of a 2-row frame: row 1 is the last row, so both neighbours are row 0.
  TestFrame f(4, 2);
  f.CoverFrame();
  f.check[kCheckFillFromOtherField] = 1;
  f.E(0, 0) = PixelYC{-3, 7, -7};
  f.E(1, 0) = PixelYC{0, 0, 0};
  RunHorizontal(f, 8, 1);
  EXPECT_EQ(f.T(1, 0), (PixelYC{-3, 7, -7}));

  // Three rows: row 1's neighbours are rows 0 and 2, and (-3 + 0) >> 1 is -2.
  TestFrame g(4, 3);
  g.CoverFrame();
  g.check[kCheckFillFromOtherField] = 1;
  g.E(0, 0) = PixelYC{-3, 5, 1};
  g.E(2, 0) = PixelYC{0, 0, 0};
  RunHorizontal(g, 8, 1);
  EXPECT_EQ(g.T(1, 0), (PixelYC{-2, 2, 0}));
}

TEST(HorizontalShift, WritesOnlyTheFieldsRowsAndWholeRowsOutsideTheRegion) {
  // Stride 6 on a 4-pixel picture; region row 2 only, region columns past width.
  TestFrame f(4, 5, 6);
  for (size_t i = 0; i < f.edit.size(); ++i) f.edit[i] = PixelYC{static_cast<int16_t>(i), 1, 2};
  for (PixelYC& p : f.temp) p = PixelYC{-1, -1, -1};
  const std::vector<PixelYC> editBefore = f.edit;
  f.SetRegion(4, 2, 10, 1);
  RunHorizontal(f, 3, 0);
  EXPECT_EQ(f.edit, editBefore);
  for (int32_t r = 0; r < 5; ++r) {
    for (int32_t c = 0; c < 6; ++c) {
      const bool written = r % 2 == 0 && (r != 2 || c < 4);
      EXPECT_EQ(f.T(r, c), written ? f.E(r, c) : (PixelYC{-1, -1, -1})) << "row " << r << " column " << c;
    }
  }
}

TEST(HorizontalShift, SingleRowFrameNeverFillsAndBottomFieldWritesNothing) {
  TestFrame f(4, 1);
  f.CoverFrame();
  f.check[kCheckFillFromOtherField] = 1;
  for (int c = 0; c < 4; ++c) f.E(0, c) = PixelYC{static_cast<int16_t>(c + 1), 0, 0};
  for (PixelYC& p : f.temp) p = PixelYC{-9, -9, -9};
  RunHorizontal(f, 1, 1);
  EXPECT_EQ(RowY(f.temp, 4, 0, 4), (std::vector<int>{-9, -9, -9, -9}));
  // No column has a source in the region; with no other field to fill from,
  // each keeps its own value.
  RunHorizontal(f, 256, 0);
  EXPECT_EQ(RowY(f.temp, 4, 0, 4), (std::vector<int>{1, 2, 3, 4}));
}

TEST(HorizontalShift, ExtremeShiftsKeepEveryRegionPixel) {
  for (int32_t shift : {256, -256, INT32_MIN, INT32_MAX}) {
    TestFrame f(40, 2);
    f.SetRegion(4, 0, 32, 2);
    for (int c = 0; c < 40; ++c) f.E(0, c).y = static_cast<int16_t>(c * 3);
    RunHorizontal(f, shift, 0);
    EXPECT_EQ(RowY(f.temp, 40, 0, 40), RowY(f.edit, 40, 0, 40)) << "shift " << shift;
  }
}

}  // namespace
