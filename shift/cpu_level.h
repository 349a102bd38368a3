// The instruction-set level the row kernels run at: the best one the CPU and
// the operating system support, optionally capped by the caller. The module
// itself never sets a cap; tests, benchmarks and the Linux tools do.
#pragma once

#include <cstdint>

enum class CpuLevel : int32_t {
  kScalar = 0,
  kSse2 = 1,
  kAvx2 = 2,     // AVX2 with the OS saving the YMM state (XGETBV)
  kAvx512 = 3,   // AVX-512 F and BW with the OS saving the ZMM and mask state
};

constexpr CpuLevel kHighestCpuLevel = CpuLevel::kAvx512;

// The best level of this CPU. Queried once, then cached in a plain variable;
// always kScalar on targets without the x86 kernels.
CpuLevel DetectedCpuLevel();

// The level the row kernels use: the lower of the detected level and the cap.
CpuLevel ActiveCpuLevel();

// Whether the CPU has the VNNI multiply-add of that level: AVX-VNNI at kAvx2,
// AVX-512 VNNI at kAvx512 (false for other levels, and where the level itself
// is not detected, which covers the operating system's register state).
bool CpuHasVnniAt(CpuLevel level);

// Caps the active level; kHighestCpuLevel removes the cap. Takes effect on the
// next use of the row kernels. Not for concurrent use with ProcessFrame.
void SetCpuLevelCap(CpuLevel cap);
CpuLevel CpuLevelCap();

// "scalar", "sse2", "avx2", "avx512".
const char* CpuLevelName(CpuLevel level);

// Parses a name of CpuLevelName (exact, lower case). Returns false and leaves
// `level` unchanged for anything else.
bool ParseCpuLevel(const char* name, CpuLevel* level);
