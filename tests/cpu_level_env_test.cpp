// ZELVANE_CPU caps the level of the whole test program, so that every test
// can be run at each level (CTest does so for scalar and sse2). The per-level
// comparisons set their own caps and restore this one.
#include "support/cpu_level_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "shift/cpu_level.h"
#include "simd_levels.h"

namespace {

class CpuLevelFromEnvironmentSetUp : public ::testing::Environment {
 public:
  void SetUp() override {
    const CpuLevelFromEnvironment applied = ApplyCpuLevelFromEnvironment();
    ASSERT_TRUE(!applied.present || applied.valid)
        << "ZELVANE_CPU=" << std::getenv("ZELVANE_CPU") << " names no level; use scalar, sse2, avx2 or avx512";
    std::cout << "[ cpu      ] detected " << CpuLevelName(DetectedCpuLevel()) << ", running at "
              << CpuLevelName(ActiveCpuLevel()) << std::endl;
  }
};

[[maybe_unused]] ::testing::Environment* const kCpuLevelEnvironment =
    ::testing::AddGlobalTestEnvironment(new CpuLevelFromEnvironmentSetUp);

// Sets or unsets ZELVANE_CPU for the scope, then restores it.
class ScopedCpuVariable {
 public:
  explicit ScopedCpuVariable(const char* value) {
    if (const char* old = std::getenv("ZELVANE_CPU")) saved_ = old;
    if (value != nullptr) {
      setenv("ZELVANE_CPU", value, 1);
    } else {
      unsetenv("ZELVANE_CPU");
    }
  }
  ~ScopedCpuVariable() {
    if (saved_) {
      setenv("ZELVANE_CPU", saved_->c_str(), 1);
    } else {
      unsetenv("ZELVANE_CPU");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST(CpuLevelFromEnvironment, NamesSetTheCapAndOtherValuesLeaveIt) {
  ScopedCpuLevelCap restore(kHighestCpuLevel);
  struct Case {
    const char* value;  // null: unset
    bool present;
    bool valid;
    CpuLevel cap;  // the cap afterwards; the cap before is the highest level
  };
  const Case cases[] = {
      {"scalar", true, true, CpuLevel::kScalar},
      {"sse2", true, true, CpuLevel::kSse2},
      {"avx2", true, true, CpuLevel::kAvx2},
      {"avx512", true, true, CpuLevel::kAvx512},
      {"AVX2", true, false, kHighestCpuLevel},
      {"", true, false, kHighestCpuLevel},
      {nullptr, false, false, kHighestCpuLevel},
  };
  for (const Case& c : cases) {
    SetCpuLevelCap(kHighestCpuLevel);
    ScopedCpuVariable variable(c.value);
    const CpuLevelFromEnvironment applied = ApplyCpuLevelFromEnvironment();
    const std::string what = c.value != nullptr ? c.value : "(unset)";
    EXPECT_EQ(applied.present, c.present) << what;
    EXPECT_EQ(applied.valid, c.valid) << what;
    EXPECT_EQ(applied.cap, c.cap) << what;
    EXPECT_EQ(CpuLevelCap(), c.cap) << what;
  }
}

}  // namespace
