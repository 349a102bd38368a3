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

// A kernel as the row interpolators take it: the four weights, and the same
// weights as the int16 pairs that the SIMD multiply-adds consume, packed once
// when the kernel is built rather than on every row: (w0, w1) and (w2, w3) for
// one row's taps, and (w1, w2) and (w0, w3) for the other pairing of taps that
// lets two consecutive rows share their middle pair (InterpolateTwoRowsVertical).
// Only kernels of a fractional phase are interpolated with; their weights all
// fit in int16 (the phase-0 identity's 32768 does not, and is never used so).
struct InterpolationWeights {
  int32_t weight[4];
  uint32_t pair01;  // w0 in the low 16 bits, w1 in the high 16 bits
  uint32_t pair23;
  uint32_t pair12;
  uint32_t pair03;
};

constexpr InterpolationWeights PackInterpolationWeights(const ShiftKernel& kernel) {
  const auto pair = [](int32_t low, int32_t high) {
    return static_cast<uint32_t>(static_cast<uint16_t>(low)) |
           (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16);
  };
  return InterpolationWeights{{kernel.weight[0], kernel.weight[1], kernel.weight[2], kernel.weight[3]},
                              pair(kernel.weight[0], kernel.weight[1]),
                              pair(kernel.weight[2], kernel.weight[3]),
                              pair(kernel.weight[1], kernel.weight[2]),
                              pair(kernel.weight[0], kernel.weight[3])};
}
