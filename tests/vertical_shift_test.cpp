#include <gtest/gtest.h>

#include <vector>

#include "shift/field_shift.h"
#include "test_frame.h"

namespace {

void RunVertical(TestFrame& f, int32_t shift, int32_t field) {
  ShiftFieldVerticalPass(FieldJob(f, field, 0, shift), field);
}

// Weights on the scalar row functions, which take any int32 weights.
void RunVerticalWith(TestFrame& f, int32_t shift, int32_t field, const ShiftKernel& kernel) {
  const InterpolationWeights weights = PackInterpolationWeights(kernel);
  ShiftFieldVerticalPass(FieldJob(f, field, 0, shift, nullptr, &weights), field);
}

// A kernel that passes tap `tap` through unweighted, so the output names the row it read.
ShiftKernel ProbeKernel(int tap) {
  ShiftKernel kernel{};
  kernel.weight[tap] = 32768;
  return kernel;
}

// Temp rows hold y = 10 * row in every column, edit rows y = 1000 + row.
void LabelRows(TestFrame& f) {
  for (int32_t r = 0; r < f.info.height; ++r) {
    for (int32_t c = 0; c < f.info.stride; ++c) {
      f.T(r, c) = PixelYC{static_cast<int16_t>(10 * r), static_cast<int16_t>(c), 0};
      f.E(r, c) = PixelYC{static_cast<int16_t>(1000 + r), static_cast<int16_t>(c), 0};
    }
  }
}

TEST(VerticalShift, WholeShiftMovesRowsAndKeepsOrFillsTheFirstRegionRow) {
  // Region rows 10..19, columns 2..5 of an 8 x 24 frame; shift 8 moves the top field down one field line.
  for (bool fill : {false, true}) {
    TestFrame f(8, 24);
    LabelRows(f);
    f.SetRegion(2, 10, 4, 10);
    f.check[kCheckFillFromOtherField] = fill;
    RunVertical(f, 8, 0);
    for (int32_t r : {12, 14, 16, 18}) {
      EXPECT_EQ(RowY(f.edit, 8, r, 8), (std::vector<int>{10 * r, 10 * r, 10 * r - 20, 10 * r - 20, 10 * r - 20,
                                                        10 * r - 20, 10 * r, 10 * r}))
          << "row " << r;
    }
    // Row 10's source, row 8, lies above the region.
    const int filled = (1009 + 1011) >> 1;
    EXPECT_EQ(RowY(f.edit, 8, 10, 8),
              fill ? (std::vector<int>{100, 100, filled, filled, filled, filled, 100, 100}) : std::vector<int>(8, 100));
    EXPECT_EQ(RowY(f.edit, 8, 8, 8), std::vector<int>(8, 80));
    EXPECT_EQ(RowY(f.edit, 8, 9, 8), std::vector<int>(8, 1009)) << "the other field is never written";
  }
}

TEST(VerticalShift, FractionalSourceNeedsAMiddleTapInsideTheRegion) {
  // Shift 12 (whole -2, phase 4), region rows 10..19: row 10 reads t = 6 and
  // t + 2 = 8, both above the region; row 12 reads rows 6, 8, 10, 12.
  TestFrame f(4, 24);
  LabelRows(f);
  f.SetRegion(0, 10, 4, 10);
  RunVertical(f, 12, 0);
  EXPECT_EQ(f.E(10, 0).y, 100);
  EXPECT_EQ(f.E(12, 0).y, 90);  // half way between rows 8 and 10
  EXPECT_EQ(f.E(18, 0).y, 150);
}

struct TapCase {
  int32_t shift;
  int32_t field;
  int32_t row;
  int32_t expectedTapRows[4];
};

TEST(VerticalShift, TapRowsOutsideTheFrameRepeatTheFieldsNearestRow) {
  // 6-row frame, region = frame.
  const TapCase cases[] = {
      {3, 0, 0, {0, 0, 0, 2}},   // t = -2
      {3, 1, 1, {1, 1, 1, 3}},   // t = -1
      {3, 0, 2, {0, 0, 2, 4}},   // t = 0
      {-3, 0, 4, {2, 4, 4, 4}},  // t = 4, the field's last row
      {-3, 1, 5, {3, 5, 5, 5}},
      {-3, 1, 3, {1, 3, 5, 5}},
  };
  for (const TapCase& c : cases) {
    for (int tap = 0; tap < 4; ++tap) {
      TestFrame f(3, 6);
      f.CoverFrame();
      LabelRows(f);
      RunVerticalWith(f, c.shift, c.field, ProbeKernel(tap));
      EXPECT_EQ(f.E(c.row, 1).y, 10 * c.expectedTapRows[tap])
          << "shift " << c.shift << " row " << c.row << " tap " << tap;
    }
  }
}

TEST(VerticalShift, TruncatesTowardZeroAndWrapsWithoutSaturating) {
  TestFrame f(1, 8);
  f.CoverFrame();
  for (int32_t r = 0; r < 8; ++r) f.T(r, 0) = PixelYC{static_cast<int16_t>(r % 4 < 2 ? -1 : 1), 0, 0};
  // -40000 / 32768 stores -1, not -2.
  ShiftKernel kernel{{0, 40000, 0, 0}};
  RunVerticalWith(f, -1, 0, kernel);
  EXPECT_EQ(f.E(0, 0).y, -1);

  // 2048*32768*2 + 18432*32767*2 = 1342140416, / 32768 = 40958, stored as 40958 - 65536.
  for (int32_t r = 0; r < 8; ++r) f.T(r, 0) = PixelYC{static_cast<int16_t>(r == 2 || r == 4 ? 32767 : -32768), 0, 0};
  RunVertical(f, 4, 0);
  EXPECT_EQ(f.E(4, 0).y, 40958 - 65536);
}

TEST(VerticalShift, CopiesWholeRowsOnlyWhereTheRowPassesThrough) {
  // Stride 5 on a 3-pixel picture. Region rows 2..3 and columns 0..1: rows 0 and 4 pass
  // through whole; row 2 is written pixel by pixel and keeps its edit columns beyond width.
  TestFrame f(3, 6, 5);
  LabelRows(f);
  f.SetRegion(0, 2, 2, 2);
  RunVertical(f, -8, 0);
  for (int32_t c = 0; c < 5; ++c) {
    EXPECT_EQ(f.E(0, c), f.T(0, c)) << c;
    EXPECT_EQ(f.E(4, c), f.T(4, c)) << c;
  }
  // Row 2's source, row 4, is outside the region: the whole row passes through.
  EXPECT_EQ(f.E(2, 4), f.T(2, 4));

  TestFrame g(3, 6, 5);
  LabelRows(g);
  g.SetRegion(0, 0, 2, 6);
  RunVertical(g, -8, 0);
  EXPECT_EQ(RowY(g.edit, 5, 2, 5), (std::vector<int>{40, 40, 20, 1002, 1002}));
}

TEST(VerticalShift, SingleRowFrameNeverReadsOutsideIt) {
  for (int32_t shift : {8, 3, -3}) {
    TestFrame f(4, 1);
    f.CoverFrame();
    f.check[kCheckFillFromOtherField] = 1;
    LabelRows(f);
    f.T(0, 2).y = 77;
    RunVertical(f, shift, 0);
    // Whole shift: the source row lies outside the frame and there is no other
    // field to fill from, so the row passes through. Fractional: all four taps
    // are row 0 itself, and 77 * 32769 / 32768 truncates to 77.
    EXPECT_EQ(f.E(0, 2).y, 77) << "shift " << shift;
  }
}

}  // namespace
