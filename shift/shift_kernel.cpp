#include "shift/shift_kernel.h"

#include <cmath>

namespace {

#if defined(__i386__) || defined(__x86_64__)
constexpr uint16_t kX87PrecisionMask = 0x0300;  // precision control, bits 8 and 9
constexpr uint16_t kX87Precision64 = 0x0300;    // 64-bit significand

uint16_t ReadX87ControlWord() {
  uint16_t word;
  __asm__ volatile("fnstcw %0" : "=m"(word) : : "memory");
  return word;
}

void WriteX87ControlWord(uint16_t word) {
  __asm__ volatile("fldcw %0" : : "m"(word) : "memory");
}

// The host may have left MMX state behind; x87 arithmetic on a dirty tag word
// yields NaNs.
void EmptyMmxState() { __asm__ volatile("emms" : : : "memory"); }
#else
void EmptyMmxState() {}
#endif

// A store through a volatile double forces the rounding to 64 bits that the
// weights are defined with, even where the compiler keeps excess precision.
double RoundToDouble(long double value) {
  volatile double rounded = static_cast<double>(value);
  return rounded;
}

// Kept out of line so that no floating-point work moves across the changes of
// the control word around the call.
__attribute__((noinline)) int32_t ComputeWeights(int32_t phase, ShiftKernel* kernel) {
  const double pi = 3.141592653589793;
  const double fraction = phase * 0.125;
  double raw[4];
  long double sum = 0.0L;
  for (int i = 0; i < 4; ++i) {
    const double t = (i - 1) - fraction;
    const long double x = static_cast<long double>(t) * pi;
    const double a = RoundToDouble(sinl(x) / x);
    const long double y = x * static_cast<long double>(0.5);
    const long double w = sinl(y) * (static_cast<long double>(a) / y);
    raw[i] = RoundToDouble(w);
    sum += w;
  }
  if (!(sum > 0.0L)) return 1;
  const long double inverse = 1.0L / sum;
  for (int i = 0; i < 4; ++i) {
    const long double scaled = (inverse * static_cast<long double>(raw[i])) * static_cast<long double>(32768.0);
    kernel->weight[i] = static_cast<int32_t>(scaled);  // truncates toward zero
  }
  return 0;
}

}  // namespace

int32_t BuildShiftKernel(ShiftKernel* kernel, int32_t shift) {
  const int32_t phase = SplitShift(shift).phase;
  if (phase == 0) {
    kernel->weight[0] = 0;
    kernel->weight[1] = 32768;
    kernel->weight[2] = 0;
    kernel->weight[3] = 0;
    return 0;
  }
  EmptyMmxState();
#if defined(__i386__) || defined(__x86_64__)
  const uint16_t callerWord = ReadX87ControlWord();
  WriteX87ControlWord(static_cast<uint16_t>((callerWord & ~kX87PrecisionMask) | kX87Precision64));
  const int32_t status = ComputeWeights(phase, kernel);
  WriteX87ControlWord(callerWord);
  return status;
#else
  return ComputeWeights(phase, kernel);
#endif
}
