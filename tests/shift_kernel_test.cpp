#include <gtest/gtest.h>

#include <array>
#include <climits>

#include "shift/shift_kernel.h"

namespace {

using Weights = std::array<int32_t, 4>;

// The normalised, truncated weights of every phase.
constexpr Weights kPhaseWeights[8] = {
    {0, 32768, 0, 0},           {-1962, 31626, 3244, -140}, {-2748, 28462, 7634, -580},
    {-2654, 23845, 12847, -1269}, {-2048, 18432, 18432, -2048}, {-1269, 12847, 23845, -2654},
    {-580, 7634, 28462, -2748}, {-140, 3244, 31626, -1962},
};

Weights Build(int32_t shift) {
  ShiftKernel kernel = {{111, 222, 333, 444}};
  EXPECT_EQ(BuildShiftKernel(&kernel, shift), 0) << "shift " << shift;
  return {kernel.weight[0], kernel.weight[1], kernel.weight[2], kernel.weight[3]};
}

struct ShiftCase {
  int32_t shift;
  int32_t whole;
  int32_t phase;
};

// Positive shifts move the picture right/down: the source lies at x - shift/8.
constexpr ShiftCase kShiftCases[] = {
    {1, -1, 7},   {3, -1, 5},   {4, -1, 4},   {8, -1, 0},     {9, -2, 7},   {12, -2, 4},
    {13, -2, 3},  {16, -2, 0},  {256, -32, 0}, {0, 0, 0},     {-1, 0, 1},   {-3, 0, 3},
    {-5, 0, 5},   {-7, 0, 7},   {-8, 1, 0},   {-13, 1, 5},    {-15, 1, 7},  {-256, 32, 0},
    {INT_MIN, 268435456, 0},  // |INT_MIN| does not fit in int32
    {INT_MIN + 1, 268435455, 7},
    {INT_MAX, -268435456, 1},
};

TEST(ShiftKernel, SplitsEveryShiftIntoWholeOffsetAndPhase) {
  for (const ShiftCase& c : kShiftCases) {
    const ShiftSplit split = SplitShift(c.shift);
    EXPECT_EQ(split.whole, c.whole) << "shift " << c.shift;
    EXPECT_EQ(split.phase, c.phase) << "shift " << c.shift;
  }
}

TEST(ShiftKernel, BuildsTheWeightsOfEachShiftsPhase) {
  for (const ShiftCase& c : kShiftCases) {
    EXPECT_EQ(Build(c.shift), kPhaseWeights[c.phase]) << "shift " << c.shift;
  }
}

TEST(ShiftKernel, FractionalSumsShowTruncationTowardZero) {
  for (int phase = 1; phase < 8; ++phase) {
    const Weights w = Build(-phase);
    EXPECT_EQ(w[0] + w[1] + w[2] + w[3], (phase == 3 || phase == 5) ? 32769 : 32768) << "phase " << phase;
  }
}

#if defined(__i386__) || defined(__x86_64__)
uint16_t ControlWord() {
  uint16_t word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}
void SetControlWord(uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

// Hosts on 32-bit Windows commonly run the x87 unit at 53-bit precision, which
// silently rounds extended arithmetic to double. The phase-4 weights are whole
// numbers that only exact extended arithmetic reaches.
TEST(ShiftKernel, IgnoresTheCallersX87PrecisionAndRestoresIt) {
  const uint16_t original = ControlWord();
  const uint16_t precision53 = static_cast<uint16_t>((original & ~0x0300) | 0x0200);
  const uint16_t precision24 = static_cast<uint16_t>(original & ~0x0300);
  for (uint16_t callerWord : {precision53, precision24}) {
    SetControlWord(callerWord);
    Weights built[8];
    for (int phase = 0; phase < 8; ++phase) built[phase] = Build(-phase);
    const uint16_t after = ControlWord();
    SetControlWord(original);
    EXPECT_EQ(after, callerWord);
    for (int phase = 0; phase < 8; ++phase) {
      EXPECT_EQ(built[phase], kPhaseWeights[phase]) << "phase " << phase << " control word " << callerWord;
    }
  }
}

// MMX instructions mark every x87 register in use; x87 arithmetic on that state
// produces NaNs unless the builder empties it first.
TEST(ShiftKernel, EmptiesMmxStateLeftBehindByTheCaller) {
  for (int phase = 1; phase < 8; ++phase) {
    __asm__ volatile("pxor %mm0, %mm0");
    EXPECT_EQ(Build(-phase), kPhaseWeights[phase]) << "phase " << phase;
  }
}
#endif

}  // namespace
