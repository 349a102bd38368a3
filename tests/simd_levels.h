// Helpers for comparing the SIMD levels with the scalar reference: the levels
// to run, a scoped cap, a replayable seed and sentinel-guarded pixel buffers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "host/host_interface.h"
#include "shift/cpu_level.h"
#include "shift/row_kernels.h"

// Every SIMD level this build has kernels for, whether or not the CPU has it:
// a level the CPU lacks is reported as skipped, not silently left out.
inline std::vector<CpuLevel> SimdLevels() { return {CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512}; }

// One table of row kernels: a level and its variant. The VNNI variants are
// listed whatever the CPU, and skipped where it lacks the extension.
struct KernelTable {
  CpuLevel level;
  RowKernelVariant variant;
};

inline std::vector<KernelTable> SimdKernelTables() {
  std::vector<KernelTable> tables;
  for (const CpuLevel level : SimdLevels()) {
    tables.push_back({level, RowKernelVariant::kPlain});
    if (RowKernelsVariant(level, RowKernelVariant::kVnni) != nullptr) tables.push_back({level, RowKernelVariant::kVnni});
  }
  return tables;
}

inline std::string KernelTableName(const KernelTable& table) {
  std::string name = CpuLevelName(table.level);
  if (table.variant == RowKernelVariant::kVnni) name += "_vnni";
  return name;
}

inline void PrintTo(const KernelTable& table, std::ostream* os) { *os << KernelTableName(table); }

inline std::string KernelTableTestName(const ::testing::TestParamInfo<KernelTable>& info) {
  return KernelTableName(info.param);
}

// Parameterised tests print their level by name.
inline void PrintTo(CpuLevel level, std::ostream* os) { *os << CpuLevelName(level); }

inline std::string LevelTestName(const ::testing::TestParamInfo<CpuLevel>& info) {
  return CpuLevelName(info.param);
}

// Caps the kernels for the lifetime of the object, then restores the cap.
class ScopedCpuLevelCap {
 public:
  explicit ScopedCpuLevelCap(CpuLevel cap) : saved_(CpuLevelCap()) { SetCpuLevelCap(cap); }
  ~ScopedCpuLevelCap() { SetCpuLevelCap(saved_); }
  ScopedCpuLevelCap(const ScopedCpuLevelCap&) = delete;
  ScopedCpuLevelCap& operator=(const ScopedCpuLevelCap&) = delete;

 private:
  CpuLevel saved_;
};

// ZELVANE_TEST_SEED replays a run; otherwise a fresh seed, printed so that a
// failure can be replayed.
inline uint32_t TestSeed() {
  if (const char* text = std::getenv("ZELVANE_TEST_SEED")) return static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
  return std::random_device{}();
}

inline uint32_t AnnouncedSeed(const char* what) {
  const uint32_t seed = TestSeed();
  std::cout << "[ seed     ] " << what << ": ZELVANE_TEST_SEED=" << seed << std::endl;
  return seed;
}

// Components drawn mostly from the extremes and their neighbours, where
// saturation, sign and rounding faults show, and otherwise uniformly.
inline int16_t RandomComponent(std::mt19937& rng) {
  static constexpr int16_t kEdgeValues[] = {-32768, -32767, -1, 0, 1, 4095, 32766, 32767};
  if (rng() % 2 == 0) return kEdgeValues[rng() % 8];
  return static_cast<int16_t>(rng());
}

inline PixelYC RandomPixel(std::mt19937& rng) {
  return PixelYC{RandomComponent(rng), RandomComponent(rng), RandomComponent(rng)};
}

inline bool SamePixel(const PixelYC& a, const PixelYC& b) { return a.y == b.y && a.cb == b.cb && a.cr == b.cr; }

// A span of pixels with sentinel pixels on both sides. `lead` pixels before
// data() and `trail` after data() + count are part of the span (the taps a
// kernel may read), the guards lie beyond them.
class GuardedPixels {
 public:
  static constexpr int32_t kGuard = 24;
  static constexpr PixelYC kSentinel = {0x5a5a, -0x2b2c, 0x1234};

  GuardedPixels(int32_t count, int32_t lead = 0, int32_t trail = 0, int32_t misalign = 0)
      : lead_(lead), misalign_(misalign),
        storage_(static_cast<size_t>(kGuard + misalign + lead + count + trail + kGuard), kSentinel),
        spanPixels_(lead + count + trail) {}

  PixelYC* data() { return storage_.data() + kGuard + misalign_ + lead_; }
  const PixelYC* data() const { return storage_.data() + kGuard + misalign_ + lead_; }
  PixelYC* spanBegin() { return data() - lead_; }
  int32_t spanPixels() const { return spanPixels_; }

  void Fill(std::mt19937& rng) {
    for (int32_t i = 0; i < spanPixels_; ++i) spanBegin()[i] = RandomPixel(rng);
  }

  bool GuardsIntact() const {
    const size_t before = static_cast<size_t>(kGuard + misalign_);
    for (size_t i = 0; i < before; ++i) {
      if (!SamePixel(storage_[i], kSentinel)) return false;
    }
    for (size_t i = before + spanPixels_; i < storage_.size(); ++i) {
      if (!SamePixel(storage_[i], kSentinel)) return false;
    }
    return true;
  }

  std::vector<PixelYC> Span() const {
    const auto begin = storage_.begin() + kGuard + misalign_;
    return std::vector<PixelYC>(begin, begin + spanPixels_);
  }

 private:
  int32_t lead_;
  int32_t misalign_;
  std::vector<PixelYC> storage_;
  int32_t spanPixels_;
};

// A skip naming the level when the CPU lacks it.
#define ZELVANE_REQUIRE_CPU_LEVEL(level)                                                             \
  do {                                                                                               \
    if (static_cast<int32_t>(DetectedCpuLevel()) < static_cast<int32_t>(level)) {                    \
      GTEST_SKIP() << "this CPU has no " << CpuLevelName(level) << "; its kernels were not run";    \
    }                                                                                                \
  } while (0)

// A skip naming the table when the CPU lacks its level or its VNNI extension.
#define ZELVANE_REQUIRE_KERNEL_TABLE(table)                                                                  \
  do {                                                                                                       \
    ZELVANE_REQUIRE_CPU_LEVEL((table).level);                                                                \
    if ((table).variant == RowKernelVariant::kVnni && !CpuHasVnniAt((table).level)) {                        \
      GTEST_SKIP() << "this CPU has no VNNI extension at " << CpuLevelName((table).level)                   \
                   << "; the " << KernelTableName(table) << " kernels were not run";                         \
    }                                                                                                        \
  } while (0)
