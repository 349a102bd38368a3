// Four-tap interpolation kernel for a shift in eighths of a pixel or field line.
#pragma once

#include <cstdint>

// Weights in units of 1/32768 for the source samples at offsets
// whole - 1, whole, whole + 1, whole + 2 (see SplitShift).
struct ShiftKernel {
  int32_t weight[4];
};

// A shift s in eighths splits into whole = floor(-s / 8) and phase = (-s) mod 8,
// so that output position x samples the source at x + whole + phase / 8 = x - s / 8.
// A positive shift moves the picture right or down. Defined for every int32 s.
struct ShiftSplit {
  int32_t whole;
  int32_t phase;  // 0..7; 0 means a plain copy with an offset
};

constexpr ShiftSplit SplitShift(int32_t shift) {
  const int64_t negated = -static_cast<int64_t>(shift);
  const int64_t whole = negated >= 0 ? negated / 8 : -((-negated + 7) / 8);
  return ShiftSplit{static_cast<int32_t>(whole), static_cast<int32_t>(negated - whole * 8)};
}

// Fills `kernel` with the windowed-sinc (a = 2) weights of the shift's phase,
// normalised and truncated toward zero. Returns 0 when written, 1 when the raw
// weights did not sum above zero (the kernel is then left unchanged). Any
// shift value is accepted. The result does not depend on the caller's x87
// precision control.
int32_t BuildShiftKernel(ShiftKernel* kernel, int32_t shift);
