/*
 * Reads ZELVANE_CPU and, when it parses as a level, sets the kernel cap to it, reporting presence,
 * validity and cap.
 */
#include "support/cpu_level_env.h"

#include <cstdlib>

CpuLevelFromEnvironment ApplyCpuLevelFromEnvironment() {
  const char* value = std::getenv("ZELVANE_CPU");
  CpuLevelFromEnvironment result{value != nullptr, false, CpuLevelCap()};
  CpuLevel level = CpuLevel::kScalar;
  if (value != nullptr && ParseCpuLevel(value, &level)) {
    SetCpuLevelCap(level);
    result.valid = true;
    result.cap = level;
  }
  return result;
}
