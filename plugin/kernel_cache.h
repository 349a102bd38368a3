// The module's only state between frames: for each shift track bar, the value
// its kernel was last built for, that kernel, and its weights packed for the
// row interpolators. All zero at load.
#pragma once

#include <cstdint>

#include "plugin/settings.h"
#include "shift/shift_kernel.h"

struct KernelCache {
  int32_t cachedShift[4];  // indexed by the shift track bars 0..3
  ShiftKernel kernel[4];
  InterpolationWeights weights[4];  // kernel[i], packed when it is built
};

// The module-wide cache the frame driver refreshes. Calls of ProcessFrame
// must not overlap, so it needs no lock.
KernelCache& ModuleKernelCache();

// Rebuilds the kernel of every shift track bar whose value differs from the
// cached one, in track-bar order.
void RefreshKernelCache(KernelCache& cache, const int32_t* track);
