// SSE2, AVX2 and AVX-512 (F and BW) variants of the row functions of shift/row_kernels.h, with the
// same contracts, and VNNI variants of the AVX2 and AVX-512 interpolators.
// Each file is compiled with its own instruction-set flags and must be called
// only on a CPU of that level (and, for the VNNI ones, with that extension).
//
// These translation units define no inline or template functions with external
// linkage and use none from headers (std::min, std::memcpy wrappers and the
// like): the linker may keep any one copy of such a function, and an AVX2 copy
// would then run in baseline code. Intrinsics and file-local helpers only.
#pragma once

#include <cstdint>

#include "host/host_interface.h"
#include "shift/shift_kernel.h"

// File-local in every file that includes this header, so each keeps the copy
// built with its own flags.
namespace {

// A row of pixels as the flat int16 stream the kernels work on: pixel x,
// component k is element 3x + k. Horizontal taps of an element lie 3 elements
// apart, so every function is a plain element-wise loop.
inline const int16_t* Elements(const PixelYC* p) { return reinterpret_cast<const int16_t*>(p); }
inline int16_t* Elements(PixelYC* p) { return reinterpret_cast<int16_t*>(p); }

// The one loop of the SIMD row functions that write a separate output `dst`.
// A row of `count` pixels is 3 * count elements, handled kLanes at a time:
// compute(j) yields the output elements j .. j + kLanes - 1 as a vector,
// store(j, v) writes them. The host's buffers promise no alignment, so loads
// are unaligned; stores are aligned to the vector after one unaligned head
// vector, since a store that straddles two cache lines costs two. The head and
// a tail shorter than a vector (one more vector that ends at the last element)
// overlap elements written by the loop, recomputed from the same inputs.
// Spans shorter than one vector go to shortSpan().
template <int32_t kLanes, typename Compute, typename StoreAt, typename ShortSpan>
inline void ForEachVector(int32_t count, const int16_t* dst, Compute compute, StoreAt store, ShortSpan shortSpan) {
  const int32_t n = 3 * count;
  if (n < kLanes) {
    shortSpan();
    return;
  }
  constexpr uintptr_t kVectorBytes = kLanes * sizeof(int16_t);
  const uintptr_t misalignment = reinterpret_cast<uintptr_t>(dst) % kVectorBytes;
  int32_t j = static_cast<int32_t>((kVectorBytes - misalignment) % kVectorBytes / sizeof(int16_t));
  if (j != 0) store(0, compute(0));
  for (; j + kLanes <= n; j += kLanes) store(j, compute(j));
  if (j < n) store(n - kLanes, compute(n - kLanes));
}

// A vector of kLanes elements starting at element j holds luma at the
// elements i with (j + i) mod 3 = 0: the inversion's constant for j mod 3 = phase.
template <typename Vector, int32_t kLanes>
inline Vector LumaBias(int32_t phase) {
  int16_t element[kLanes];
  for (int32_t i = 0; i < kLanes; ++i) element[i] = (i + phase) % 3 == 0 ? 4095 : 0;
  Vector bias;
  static_assert(sizeof(bias) == sizeof(element));
  __builtin_memcpy(&bias, element, sizeof(bias));
  return bias;
}

// The row functions, written once over an instruction set `Isa` that
// provides: Vector; kLanes, the int16 elements per Vector; Load and Store
// (unaligned); Splat, a 32-bit value in every 32-bit lane; WeighFour(a, b, c,
// d, w01, w23), the exact w0*a + w1*b + w2*c + w3*d per element divided by
// 32768 truncating toward zero, stored as its low 16 bits, with the weights as
// the int16 pairs of InterpolationWeights; Mean(a, b), (a + b) >> 1 per
// element without leaving 16 bits; Subtract(a, b), a - b modulo 2^16.
// shortSpan takes the spans shorter than one vector.
// The interpolators: tapAt(k, j) points at the element of tap k (0..3) for
// output element j.
template <typename Isa, typename TapAt, typename ShortSpan>
inline void WeighTapsWith(PixelYC* dst, int32_t count, const InterpolationWeights& weights, TapAt tapAt,
                          ShortSpan shortSpan) {
  using Vector = typename Isa::Vector;
  const Vector w01 = Isa::Splat(weights.pair01);
  const Vector w23 = Isa::Splat(weights.pair23);
  int16_t* d = Elements(dst);
  ForEachVector<Isa::kLanes>(
      count, d,
      [&](int32_t j) {
        return Isa::WeighFour(Isa::Load(tapAt(0, j)), Isa::Load(tapAt(1, j)), Isa::Load(tapAt(2, j)),
                              Isa::Load(tapAt(3, j)), w01, w23);
      },
      [&](int32_t j, Vector v) { Isa::Store(d + j, v); }, shortSpan);
}

// Taps of a horizontal shift lie one pixel, three elements, apart.
template <typename Isa>
inline void InterpolateRowHorizontalWith(const PixelYC* src, PixelYC* dst, int32_t count,
                                         const InterpolationWeights& weights,
                                         void (*shortSpan)(const PixelYC*, PixelYC*, int32_t,
                                                           const InterpolationWeights&)) {
  const int16_t* s = Elements(src);
  WeighTapsWith<Isa>(
      dst, count, weights, [&](int32_t k, int32_t j) { return s + j + 3 * (k - 1); },
      [&] { shortSpan(src, dst, count, weights); });
}

template <typename Isa>
inline void InterpolateRowVerticalWith(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                       const InterpolationWeights& weights,
                                       void (*shortSpan)(const PixelYC* const[4], PixelYC*, int32_t,
                                                         const InterpolationWeights&)) {
  const int16_t* const r[4] = {Elements(rows[0]), Elements(rows[1]), Elements(rows[2]), Elements(rows[3])};
  WeighTapsWith<Isa>(
      dst, count, weights, [&](int32_t k, int32_t j) { return r[k] + j; },
      [&] { shortSpan(rows, dst, count, weights); });
}

template <typename Isa>
inline void AverageRowsWith(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count,
                            void (*shortSpan)(const PixelYC*, const PixelYC*, PixelYC*, int32_t)) {
  const int16_t* a = Elements(above);
  const int16_t* b = Elements(below);
  int16_t* d = Elements(dst);
  ForEachVector<Isa::kLanes>(
      count, d, [&](int32_t j) { return Isa::Mean(Isa::Load(a + j), Isa::Load(b + j)); },
      [&](int32_t j, typename Isa::Vector v) { Isa::Store(d + j, v); },
      [&] { shortSpan(above, below, dst, count); });
}

// The inversion works in place, so it has a loop of its own: the overlapping
// last vector is computed before the loop, from the values as they were, and
// vectors go in threes, so that each of the three luma patterns stays in a
// register of its own (3 * kLanes elements are a whole number of pixels).
template <typename Isa>
inline void InvertRowWith(PixelYC* row, int32_t count, void (*shortSpan)(PixelYC*, int32_t)) {
  using Vector = typename Isa::Vector;
  constexpr int32_t kLanes = Isa::kLanes;
  const int32_t n = 3 * count;
  if (n < kLanes) {
    shortSpan(row, count);
    return;
  }
  int16_t* d = Elements(row);
  const int32_t last = n - kLanes;
  const Vector lastValue = Isa::Subtract(LumaBias<Vector, kLanes>(last % 3), Isa::Load(d + last));
  const Vector bias[3] = {LumaBias<Vector, kLanes>(0), LumaBias<Vector, kLanes>(kLanes % 3),
                          LumaBias<Vector, kLanes>(2 * kLanes % 3)};
  const auto invertAt = [&](int32_t j, int32_t k) { Isa::Store(d + j, Isa::Subtract(bias[k], Isa::Load(d + j))); };
  int32_t j = 0;
  for (; j + 3 * kLanes <= n; j += 3 * kLanes) {
    invertAt(j, 0);
    invertAt(j + kLanes, 1);
    invertAt(j + 2 * kLanes, 2);
  }
  for (int32_t k = 0; j + kLanes <= n; j += kLanes, ++k) invertAt(j, k);
  if (j < n) Isa::Store(d + last, lastValue);
}

}  // namespace

void InterpolateRowHorizontal_SSE2(const PixelYC* src, PixelYC* dst, int32_t count,
                                   const InterpolationWeights& weights);
void InterpolateRowVertical_SSE2(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                 const InterpolationWeights& weights);
void AverageRows_SSE2(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count);
void InvertRow_SSE2(PixelYC* row, int32_t count);

void InterpolateRowHorizontal_AVX2(const PixelYC* src, PixelYC* dst, int32_t count,
                                   const InterpolationWeights& weights);
void InterpolateRowVertical_AVX2(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                 const InterpolationWeights& weights);
void AverageRows_AVX2(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count);
void InvertRow_AVX2(PixelYC* row, int32_t count);

// AVX2 plus AVX-VNNI.
void InterpolateRowHorizontal_AVX2VNNI(const PixelYC* src, PixelYC* dst, int32_t count,
                                       const InterpolationWeights& weights);
void InterpolateRowVertical_AVX2VNNI(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                     const InterpolationWeights& weights);

void InterpolateRowHorizontal_AVX512(const PixelYC* src, PixelYC* dst, int32_t count,
                                     const InterpolationWeights& weights);
void InterpolateRowVertical_AVX512(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                   const InterpolationWeights& weights);
void AverageRows_AVX512(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count);
void InvertRow_AVX512(PixelYC* row, int32_t count);

// AVX-512 F and BW plus AVX-512 VNNI.
void InterpolateRowHorizontal_AVX512VNNI(const PixelYC* src, PixelYC* dst, int32_t count,
                                         const InterpolationWeights& weights);
void InterpolateRowVertical_AVX512VNNI(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                       const InterpolationWeights& weights);
