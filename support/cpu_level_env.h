// The ZELVANE_CPU environment variable (scalar, sse2, avx2 or avx512) as a cap on the
// row kernels' instruction-set level, for the programs built around the core
// library: the tests, the benchmarks and the Linux tools. The plug-in module
// reads no environment.
#pragma once

#include "shift/cpu_level.h"

struct CpuLevelFromEnvironment {
  bool present;  // the variable is set
  bool valid;    // and names a level
  CpuLevel cap;  // the cap now in force
};

// Reads ZELVANE_CPU and, if it names a level, caps the kernels at it. An unset
// or unknown value leaves the cap as it was; the caller decides how loudly to
// complain about the latter.
CpuLevelFromEnvironment ApplyCpuLevelFromEnvironment();
