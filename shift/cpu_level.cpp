#include "shift/cpu_level.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// Plain variables, not function-local statics: the first ProcessFrame fills
// them and later calls only read them, so no guard or lock is needed.
bool g_detected = false;
CpuLevel g_detectedLevel = CpuLevel::kScalar;
bool g_detectedAvxVnni = false;     // AVX-VNNI, usable when the level is at least AVX2
bool g_detectedAvx512Vnni = false;  // AVX-512 VNNI, usable when the level is AVX-512
CpuLevel g_cap = kHighestCpuLevel;

#if defined(__i386__) || defined(__x86_64__)
// XCR0 via the raw opcode, so that this file needs no -mxsave.
uint64_t ReadXcr0() {
  uint32_t eax = 0;
  uint32_t edx = 0;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));
  return (uint64_t{edx} << 32) | eax;
}

CpuLevel QueryCpuLevel() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // __get_cpuid_max also covers 32-bit CPUs without the CPUID instruction.
  const unsigned maxLeaf = __get_cpuid_max(0, nullptr);
  if (maxLeaf < 1) return CpuLevel::kScalar;
  __cpuid(1, eax, ebx, ecx, edx);
  constexpr unsigned kSse2 = 1u << 26;      // EDX
  constexpr unsigned kOsxsave = 1u << 27;   // ECX
  constexpr unsigned kAvx = 1u << 28;       // ECX
  constexpr unsigned kAvx2 = 1u << 5;       // leaf 7, EBX
  constexpr unsigned kAvx512F = 1u << 16;   // leaf 7, EBX
  constexpr unsigned kAvx512Bw = 1u << 30;  // leaf 7, EBX
  constexpr uint64_t kXmmYmmState = 0x6;    // XCR0 bits 1 and 2
  constexpr uint64_t kZmmState = 0xe0;      // XCR0 bits 5 to 7: mask registers, ZMM upper halves, ZMM16-31
  if ((edx & kSse2) == 0) return CpuLevel::kScalar;
  if (maxLeaf < 7 || (ecx & kOsxsave) == 0 || (ecx & kAvx) == 0) return CpuLevel::kSse2;
  const uint64_t xcr0 = ReadXcr0();
  if ((xcr0 & kXmmYmmState) != kXmmYmmState) return CpuLevel::kSse2;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  if ((ebx & kAvx2) == 0) return CpuLevel::kSse2;
  const bool avx512 = (ebx & kAvx512F) != 0 && (ebx & kAvx512Bw) != 0 && (xcr0 & kZmmState) == kZmmState;
  constexpr unsigned kAvx512Vnni = 1u << 11;  // leaf 7 subleaf 0, ECX
  constexpr unsigned kAvxVnni = 1u << 4;      // leaf 7 subleaf 1, EAX
  g_detectedAvx512Vnni = avx512 && (ecx & kAvx512Vnni) != 0;
  if (eax >= 1) {  // subleaf 0's EAX is the last subleaf
    __cpuid_count(7, 1, eax, ebx, ecx, edx);
    g_detectedAvxVnni = (eax & kAvxVnni) != 0;
  }
  return avx512 ? CpuLevel::kAvx512 : CpuLevel::kAvx2;
}
#else
CpuLevel QueryCpuLevel() { return CpuLevel::kScalar; }
#endif

}  // namespace

CpuLevel DetectedCpuLevel() {
  if (!g_detected) {
    g_detectedLevel = QueryCpuLevel();
    g_detected = true;
  }
  return g_detectedLevel;
}

CpuLevel ActiveCpuLevel() {
  const CpuLevel detected = DetectedCpuLevel();
  return static_cast<int32_t>(g_cap) < static_cast<int32_t>(detected) ? g_cap : detected;
}

bool CpuHasVnniAt(CpuLevel level) {
  if (static_cast<int32_t>(DetectedCpuLevel()) < static_cast<int32_t>(level)) return false;
  if (level == CpuLevel::kAvx2) return g_detectedAvxVnni;
  if (level == CpuLevel::kAvx512) return g_detectedAvx512Vnni;
  return false;
}

void SetCpuLevelCap(CpuLevel cap) { g_cap = cap; }

CpuLevel CpuLevelCap() { return g_cap; }

const char* CpuLevelName(CpuLevel level) {
  switch (level) {
    case CpuLevel::kScalar:
      return "scalar";
    case CpuLevel::kSse2:
      return "sse2";
    case CpuLevel::kAvx2:
      return "avx2";
    case CpuLevel::kAvx512:
      return "avx512";
  }
  return "unknown";
}

bool ParseCpuLevel(const char* name, CpuLevel* level) {
  if (name == nullptr) return false;
  constexpr CpuLevel kLevels[] = {CpuLevel::kScalar, CpuLevel::kSse2, CpuLevel::kAvx2, CpuLevel::kAvx512};
  for (const CpuLevel candidate : kLevels) {
    if (std::strcmp(name, CpuLevelName(candidate)) == 0) {
      *level = candidate;
      return true;
    }
  }
  return false;
}
