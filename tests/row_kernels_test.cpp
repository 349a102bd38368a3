// Every SIMD row function against the scalar reference, byte for byte, at
// each level and variant (plain, VNNI) the CPU has: width sweeps across the vector widths and their
// tails, all eight phases, unaligned starts, extreme values, sentinel guards
// around every buffer and inputs that must stay unchanged.
#include "shift/row_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "shift/cpu_level.h"
#include "shift/shift_kernel.h"
#include "simd_levels.h"

namespace {

const RowKernels& Scalar() { return *RowKernelsForLevel(CpuLevel::kScalar); }

InterpolationWeights KernelOfPhase(int32_t phase) {
  ShiftKernel kernel{};
  BuildShiftKernel(&kernel, -phase);  // shift -d has phase d
  return PackInterpolationWeights(kernel);
}

// How the input components are chosen. The patterns drive the sums to their
// extremes: quotients beyond int16 (which must wrap, not saturate), means of
// the extremes, inversions of -32768.
enum class Fill { kRandom, kAllMin, kAllMax, kAlternatingElements, kLowHighHighLow };

int16_t PatternComponent(Fill fill, int32_t element, std::mt19937& rng) {
  switch (fill) {
    case Fill::kRandom:
      return RandomComponent(rng);
    case Fill::kAllMin:
      return -32768;
    case Fill::kAllMax:
      return 32767;
    case Fill::kAlternatingElements:
      return element % 2 == 0 ? -32768 : 32767;
    case Fill::kLowHighHighLow:  // by pixel: the taps of phase 4 at their worst
      return (element / 3) % 4 == 0 || (element / 3) % 4 == 3 ? -32768 : 32767;
  }
  return 0;
}

void FillSpan(GuardedPixels& buffer, Fill fill, std::mt19937& rng, int32_t salt) {
  int16_t* elements = reinterpret_cast<int16_t*>(buffer.spanBegin());
  for (int32_t e = 0; e < 3 * buffer.spanPixels(); ++e) elements[e] = PatternComponent(fill, e + salt, rng);
}

// One row function as the sweep drives it: `inputs` read-only spans, the
// `outputs` output spans dst[0..] (in place for the inversion).
struct RowCase {
  const char* name;
  int32_t inputs;
  int32_t outputs;
  int32_t lead;   // pixels before each input span that the function reads
  int32_t trail;  // pixels after it
  bool usesKernel;
  std::function<void(const RowKernels&, std::vector<GuardedPixels>&, PixelYC* const*, int32_t,
                     const InterpolationWeights&)>
      run;
};

const std::vector<RowCase>& RowCases() {
  static const std::vector<RowCase> cases = {
      {"interpolateHorizontal", 1, 1, 1, 2, true,
       [](const RowKernels& k, std::vector<GuardedPixels>& in, PixelYC* const* dst, int32_t n,
          const InterpolationWeights& w) { k.interpolateHorizontal(in[0].data(), dst[0], n, w); }},
      {"interpolateVertical", 4, 1, 0, 0, true,
       [](const RowKernels& k, std::vector<GuardedPixels>& in, PixelYC* const* dst, int32_t n,
          const InterpolationWeights& w) {
         const PixelYC* rows[4] = {in[0].data(), in[1].data(), in[2].data(), in[3].data()};
         k.interpolateVertical(rows, dst[0], n, w);
       }},
      // Both outputs against the scalar two-row function, which is the
      // single-row reference on rows 0..3 and on rows 1..4.
      {"interpolateTwoRowsVertical", 5, 2, 0, 0, true,
       [](const RowKernels& k, std::vector<GuardedPixels>& in, PixelYC* const* dst, int32_t n,
          const InterpolationWeights& w) {
         const PixelYC* rows[5] = {in[0].data(), in[1].data(), in[2].data(), in[3].data(), in[4].data()};
         k.interpolateTwoRowsVertical(rows, dst, n, w);
       }},
      {"copyRow", 1, 1, 0, 0, false,
       [](const RowKernels& k, std::vector<GuardedPixels>& in, PixelYC* const* dst, int32_t n,
          const InterpolationWeights&) { k.copyRow(in[0].data(), dst[0], n); }},
      {"averageRows", 2, 1, 0, 0, false,
       [](const RowKernels& k, std::vector<GuardedPixels>& in, PixelYC* const* dst, int32_t n,
          const InterpolationWeights&) { k.averageRows(in[0].data(), in[1].data(), dst[0], n); }},
      {"invertRow", 0, 1, 0, 0, false,
       [](const RowKernels& k, std::vector<GuardedPixels>&, PixelYC* const* dst, int32_t n,
          const InterpolationWeights&) { k.invertRow(dst[0], n); }},
  };
  return cases;
}

// Widths in pixels: every count up to beyond four AVX-512 vectors (32
// elements each, so 3 * count meets every tail length), and some long rows.
std::vector<int32_t> SweepCounts() {
  std::vector<int32_t> counts;
  for (int32_t n = 0; n <= 72; ++n) counts.push_back(n);
  for (int32_t n : {127, 128, 129, 255, 256, 257, 1920}) counts.push_back(n);
  return counts;
}

class RowKernelsAtLevel : public ::testing::TestWithParam<KernelTable> {
 protected:
  void SetUp() override {
    ZELVANE_REQUIRE_KERNEL_TABLE(GetParam());
    simd_ = RowKernelsVariant(GetParam().level, GetParam().variant);
    ASSERT_NE(simd_, nullptr) << "no " << KernelTableName(GetParam()) << " kernels in this build";
  }

  // Runs one case at the scalar and at the tested level on identical inputs
  // and compares everything, guards included. Returns false on the first
  // difference so that a sweep stops with one readable failure.
  bool Compare(const RowCase& rowCase, int32_t count, int32_t phase, Fill fill, std::mt19937& rng) {
    const InterpolationWeights kernel = KernelOfPhase(phase);
    const int32_t misalign = (count + phase) % 16;  // 6-byte pixels: every even byte offset mod 32
    std::vector<GuardedPixels> inputs;
    for (int32_t i = 0; i < rowCase.inputs; ++i) {
      inputs.emplace_back(count, rowCase.lead, rowCase.trail, (misalign + 5 * i) % 16);
      FillSpan(inputs.back(), fill, rng, 7 * i);
    }
    std::vector<std::vector<PixelYC>> inputsBefore;
    for (const GuardedPixels& input : inputs) inputsBefore.push_back(input.Span());

    // Each output at its own misalignment, so that a second output need not
    // share the first one's alignment.
    std::vector<GuardedPixels> expected;
    std::vector<GuardedPixels> actual;
    PixelYC* expectedSpans[2] = {};
    PixelYC* actualSpans[2] = {};
    for (int32_t o = 0; o < rowCase.outputs; ++o) {
      expected.emplace_back(count, 0, 0, (misalign + 3 + 7 * o) % 16);
      FillSpan(expected.back(), rowCase.inputs == 0 ? fill : Fill::kRandom, rng, 1 + o);
      actual.emplace_back(count, 0, 0, (misalign + 11 + 3 * o) % 16);
      std::copy(expected.back().data(), expected.back().data() + count, actual.back().data());
    }
    for (int32_t o = 0; o < rowCase.outputs; ++o) {
      expectedSpans[o] = expected[o].data();
      actualSpans[o] = actual[o].data();
    }

    rowCase.run(Scalar(), inputs, expectedSpans, count, kernel);
    rowCase.run(*simd_, inputs, actualSpans, count, kernel);

    const auto where = [&] {
      return ::testing::Message() << rowCase.name << " at " << KernelTableName(GetParam()) << ", count " << count
                                  << ", phase " << phase << ", fill " << static_cast<int>(fill);
    };
    for (int32_t o = 0; o < rowCase.outputs; ++o) {
      for (int32_t x = 0; x < count; ++x) {
        const PixelYC& got = actualSpans[o][x];
        const PixelYC& want = expectedSpans[o][x];
        if (!SamePixel(want, got)) {
          ADD_FAILURE() << where() << ": output " << o << ", pixel " << x << " is (" << got.y << ", " << got.cb << ", "
                        << got.cr << "), the scalar reference gives (" << want.y << ", " << want.cb << ", " << want.cr
                        << ")";
          return false;
        }
      }
    }
    bool ok = true;
    for (int32_t o = 0; o < rowCase.outputs; ++o) {
      if (!actual[o].GuardsIntact() || !expected[o].GuardsIntact()) {
        ADD_FAILURE() << where() << ": wrote outside output span " << o;
        ok = false;
      }
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
      const std::vector<PixelYC> after = inputs[i].Span();
      bool same = inputs[i].GuardsIntact();
      for (size_t p = 0; p < after.size(); ++p) same = same && SamePixel(after[p], inputsBefore[i][p]);
      if (!same) {
        ADD_FAILURE() << where() << ": input " << i << " changed";
        ok = false;
      }
    }
    return ok;
  }

  const RowKernels* simd_ = nullptr;
};

TEST_P(RowKernelsAtLevel, DispatchRunsThisLevelsFunctions) {
  const CpuLevel level = GetParam().level;
  EXPECT_EQ(simd_->level, level);
  EXPECT_EQ(simd_->variant, GetParam().variant);
  // Distinct entry points: a SIMD table that forwarded to the scalar code, or
  // a VNNI table holding the plain interpolators, would let every comparison
  // below pass vacuously.
  const RowKernels& scalar = Scalar();
  EXPECT_NE(simd_->interpolateHorizontal, scalar.interpolateHorizontal);
  EXPECT_NE(simd_->interpolateVertical, scalar.interpolateVertical);
  EXPECT_NE(simd_->interpolateTwoRowsVertical, scalar.interpolateTwoRowsVertical);
  // Copies are memcpy at every level.
  EXPECT_EQ(simd_->copyRow, scalar.copyRow);
  EXPECT_NE(simd_->averageRows, scalar.averageRows);
  EXPECT_NE(simd_->invertRow, scalar.invertRow);
  if (GetParam().variant == RowKernelVariant::kVnni) {
    const RowKernels* plain = RowKernelsVariant(level, RowKernelVariant::kPlain);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(simd_->interpolateHorizontal, plain->interpolateHorizontal);
    EXPECT_NE(simd_->interpolateVertical, plain->interpolateVertical);
    EXPECT_NE(simd_->interpolateTwoRowsVertical, plain->interpolateTwoRowsVertical);
  }

  // The pick for a cap at this level: this level, its VNNI variant wherever
  // the CPU has it; a lower cap picks a lower level.
  const RowKernels& best = BestRowKernels(level);
  const RowKernelVariant expected = CpuHasVnniAt(level) ? RowKernelVariant::kVnni : RowKernelVariant::kPlain;
  EXPECT_EQ(best.level, level);
  EXPECT_EQ(best.variant, expected);
  EXPECT_EQ(&best, RowKernelsVariant(level, expected));
  EXPECT_EQ(&best, RowKernelsForLevel(level));
  EXPECT_EQ(BestRowKernels(CpuLevel::kScalar).level, CpuLevel::kScalar);
}

TEST_P(RowKernelsAtLevel, MatchScalarAcrossWidthsPhasesAndFills) {
  std::mt19937 rng(AnnouncedSeed("RowKernelsAtLevel.MatchScalarAcrossWidthsPhasesAndFills"));
  for (const RowCase& rowCase : RowCases()) {
    // The interpolators take the kernels of the fractional phases only.
    const int32_t firstPhase = rowCase.usesKernel ? 1 : 0;
    const int32_t lastPhase = rowCase.usesKernel ? 7 : 0;
    for (Fill fill : {Fill::kRandom, Fill::kAllMin, Fill::kAllMax, Fill::kAlternatingElements, Fill::kLowHighHighLow}) {
      for (int32_t count : SweepCounts()) {
        for (int32_t phase = firstPhase; phase <= lastPhase; ++phase) {
          if (!Compare(rowCase, count, phase, fill, rng)) return;
        }
      }
    }
  }
}

// Known answers at the extremes, independent of the reference: a saturating
// pack, a floor instead of truncation or a 16-bit overflow in the mean each
// change one of these.
TEST_P(RowKernelsAtLevel, KnownAnswersAtTheExtremes) {
  const RowKernels& k = *simd_;
  constexpr int32_t kCount = 40;                // several vectors plus a tail at every level
  const InterpolationWeights phase4 = KernelOfPhase(4);  // -2048, 18432, 18432, -2048
  const InterpolationWeights phase1 = KernelOfPhase(1);  // -1962, 31626, 3244, -140

  struct Expectation {
    const char* what;
    std::vector<int16_t> taps;  // p0..p3, or (above, below), or the value to invert
    int16_t y;                  // expected luma result
    int16_t chroma;             // expected cb and cr result
    const InterpolationWeights* kernel = nullptr;
  };
  // p0..p3 = -32768, 32767, 32767, -32768 at phase 4 sums to 1342140416;
  // / 32768 = 40958.88 -> 40958, stored as 40958 - 65536 = -24578.
  // p = 0, -2, 0, 0 at phase 1 sums to -63252: -1.93 truncates to -1, not -2.
  const std::vector<Expectation> horizontal = {
      {"wraps beyond int16", {-32768, 32767, 32767, -32768}, -24578, -24578, &phase4},
      {"truncates toward zero", {0, -2, 0, 0}, -1, -1, &phase1},
  };
  for (const Expectation& e : horizontal) {
    const InterpolationWeights& kernel = *e.kernel;
    // Source pixel i holds taps[i mod 4]; output x reads source pixels
    // x + 1 .. x + 4 (dst starts at source pixel 2), in the taps' order when
    // x = 3 mod 4.
    std::vector<PixelYC> src(kCount + 8);
    for (size_t i = 0; i < src.size(); ++i) {
      const int16_t v = e.taps[i % 4];
      src[i] = PixelYC{v, v, v};
    }
    std::vector<PixelYC> dst(kCount);
    k.interpolateHorizontal(src.data() + 2, dst.data(), kCount, kernel);
    for (int32_t x = 3; x < kCount; x += 4) {
      EXPECT_EQ(dst[x].y, e.y) << "horizontal " << e.what << ", pixel " << x;
      EXPECT_EQ(dst[x].cr, e.chroma) << "horizontal " << e.what << ", pixel " << x;
    }
    std::vector<std::vector<PixelYC>> rows(4);
    for (int r = 0; r < 4; ++r) rows[r].assign(kCount, PixelYC{e.taps[r], e.taps[r], e.taps[r]});
    const PixelYC* rowPointers[4] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data()};
    k.interpolateVertical(rowPointers, dst.data(), kCount, kernel);
    for (int32_t x = 0; x < kCount; ++x) {
      ASSERT_EQ(dst[x].y, e.y) << "vertical " << e.what << ", pixel " << x;
      ASSERT_EQ(dst[x].cb, e.chroma) << "vertical " << e.what << ", pixel " << x;
    }
    // The two-row function with the taps in rows 0..3, then in rows 1..4:
    // the answer in its first output, then in its second.
    for (int32_t o = 0; o < 2; ++o) {
      std::vector<std::vector<PixelYC>> fiveRows(5, std::vector<PixelYC>(kCount, PixelYC{0, 0, 0}));
      for (int r = 0; r < 4; ++r) fiveRows[r + o].assign(kCount, PixelYC{e.taps[r], e.taps[r], e.taps[r]});
      const PixelYC* fivePointers[5] = {fiveRows[0].data(), fiveRows[1].data(), fiveRows[2].data(), fiveRows[3].data(),
                                        fiveRows[4].data()};
      std::vector<PixelYC> outputs[2] = {std::vector<PixelYC>(kCount), std::vector<PixelYC>(kCount)};
      PixelYC* const outputPointers[2] = {outputs[0].data(), outputs[1].data()};
      k.interpolateTwoRowsVertical(fivePointers, outputPointers, kCount, kernel);
      for (int32_t x = 0; x < kCount; ++x) {
        ASSERT_EQ(outputs[o][x].y, e.y) << "two-row vertical " << e.what << ", output " << o << ", pixel " << x;
        ASSERT_EQ(outputs[o][x].cr, e.chroma) << "two-row vertical " << e.what << ", output " << o << ", pixel " << x;
      }
    }
  }

  const std::vector<Expectation> means = {
      {"of the minimum", {-32768, -32768}, -32768, -32768},
      {"of the maximum", {32767, 32767}, 32767, 32767},
      {"of the extremes", {-32768, 32767}, -1, -1},
      {"rounds toward minus infinity", {-3, 0}, -2, -2},
  };
  for (const Expectation& e : means) {
    const std::vector<PixelYC> above(kCount, PixelYC{e.taps[0], e.taps[0], e.taps[0]});
    const std::vector<PixelYC> below(kCount, PixelYC{e.taps[1], e.taps[1], e.taps[1]});
    std::vector<PixelYC> dst(kCount);
    k.averageRows(above.data(), below.data(), dst.data(), kCount);
    for (int32_t x = 0; x < kCount; ++x) ASSERT_EQ(dst[x].cr, e.chroma) << "mean " << e.what << ", pixel " << x;
  }

  const std::vector<Expectation> inversions = {
      {"of -32768", {-32768}, static_cast<int16_t>(4095 + 32768 - 65536), -32768},
      {"of 4095", {4095}, 0, -4095},
      {"of 32767", {32767}, -28672, -32767},
  };
  for (const Expectation& e : inversions) {
    std::vector<PixelYC> row(kCount, PixelYC{e.taps[0], e.taps[0], e.taps[0]});
    k.invertRow(row.data(), kCount);
    for (int32_t x = 0; x < kCount; ++x) {
      ASSERT_EQ(row[x].y, e.y) << "inversion " << e.what << ", pixel " << x;
      ASSERT_EQ(row[x].cb, e.chroma) << "inversion " << e.what << ", pixel " << x;
      ASSERT_EQ(row[x].cr, e.chroma) << "inversion " << e.what << ", pixel " << x;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Simd, RowKernelsAtLevel, ::testing::ValuesIn(SimdKernelTables()), KernelTableTestName);

TEST(CpuLevelNames, ParseRoundTripsAndRejectsOthers) {
  for (const CpuLevel level : {CpuLevel::kScalar, CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512}) {
    CpuLevel parsed = CpuLevel::kScalar;
    EXPECT_TRUE(ParseCpuLevel(CpuLevelName(level), &parsed));
    EXPECT_EQ(parsed, level);
  }
  for (const char* bad : {"", "AVX2", "avx512bw", "sse", "avx2 "}) {
    CpuLevel parsed = CpuLevel::kSse2;
    EXPECT_FALSE(ParseCpuLevel(bad, &parsed)) << '"' << bad << '"';
    EXPECT_EQ(parsed, CpuLevel::kSse2);
  }
  EXPECT_FALSE(ParseCpuLevel(nullptr, nullptr));
}

TEST(CpuLevelCap, BestTableIsAtTheLowerOfCapAndCpu) {
  for (const CpuLevel cap : {CpuLevel::kScalar, CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512}) {
    ScopedCpuLevelCap scoped(cap);
    const CpuLevel expected =
        static_cast<int32_t>(cap) < static_cast<int32_t>(DetectedCpuLevel()) ? cap : DetectedCpuLevel();
    EXPECT_EQ(ActiveCpuLevel(), expected) << "cap " << CpuLevelName(cap);
    EXPECT_EQ(BestRowKernels(cap).level, expected) << "cap " << CpuLevelName(cap);
  }
}

}  // namespace
