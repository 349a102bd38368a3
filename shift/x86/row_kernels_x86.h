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
#include "shift/row_kernels.h"
#include "shift/shift_kernel.h"

// File-local in every file that includes this header, so each keeps the copy
// built with its own flags.
namespace {

// A row of pixels as the flat int16 stream the kernels work on: pixel x,
// component k is element 3x + k. Horizontal taps of an element lie 3 elements
// apart, so every function is a plain element-wise loop.
inline const int16_t* Elements(const PixelYC* p) { return reinterpret_cast<const int16_t*>(p); }
inline int16_t* Elements(PixelYC* p) { return reinterpret_cast<int16_t*>(p); }

// The one loop of the SIMD row functions that write a separate output. A row
// of `count` pixels is 3 * count elements, handled kLanes at a time and
// addressed from the row's end: compute(e) yields the output elements e .. e +
// kLanes - 1 counted back from the end (e is negative) as a vector, store(e, v)
// writes them; callers index pointers to one past their spans. Counting up to
// zero needs no register for the bound, which 32-bit x86 cannot spare.
//
// The host's buffers promise no alignment, so loads are unaligned; stores are
// aligned to the vector after one unaligned head vector, since a store that
// straddles two cache lines costs two. The head and a tail shorter than a
// vector (one more vector that ends at the last element) overlap elements the
// loop writes, recomputed from the same inputs. Spans shorter than one vector
// go to shortSpan().
template <int32_t kLanes, typename Compute, typename StoreAt, typename ShortSpan>
inline void ForEachVector(int32_t count, const int16_t* dstEnd, Compute compute, StoreAt store,
                          ShortSpan shortSpan) {
  const int32_t n = 3 * count;
  if (n < kLanes) {
    shortSpan();
    return;
  }
  constexpr uintptr_t kVectorBytes = kLanes * sizeof(int16_t);
  const uintptr_t misalignment = reinterpret_cast<uintptr_t>(dstEnd - n) % kVectorBytes;
  int32_t e = static_cast<int32_t>((kVectorBytes - misalignment) % kVectorBytes / sizeof(int16_t)) - n;
  if (e != -n) store(-n, compute(-n));
  for (; e <= -kLanes; e += kLanes) store(e, compute(e));
  if (e < 0) store(-kLanes, compute(-kLanes));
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
// (unaligned); Splat, a 32-bit value in every 32-bit lane; UnpackLow and
// UnpackHigh, the int16 pairs (a[i], b[i]) of the low and the high elements
// (within each 128-bit lane); MultiplyPairs(taps, w), the exact sums of the
// products of each int16 pair with the pair of weights w, as int32;
// AddProducts(sum, taps, w), sum plus MultiplyPairs(taps, w); Narrow(lo, hi),
// the int32 sums of UnpackLow's and UnpackHigh's elements divided by 32768
// truncating toward zero, stored as their low 16 bits in element order;
// Mean(a, b), (a + b) >> 1 per element without leaving 16 bits; Subtract(a,
// b), a - b modulo 2^16.

// Taps a, b, c, d of each element weighted by the pairs (w0, w1) and (w2, w3)
// of one kernel: w0*a + w1*b + w2*c + w3*d, exact, then narrowed.
template <typename Isa, typename Vector>
inline Vector WeighFour(Vector a, Vector b, Vector c, Vector d, Vector w01, Vector w23) {
  return Isa::Narrow(Isa::AddProducts(Isa::MultiplyPairs(Isa::UnpackLow(a, b), w01), Isa::UnpackLow(c, d), w23),
                     Isa::AddProducts(Isa::MultiplyPairs(Isa::UnpackHigh(a, b), w01), Isa::UnpackHigh(c, d), w23));
}

// The interpolators: tapAt(k, e) points at the element of tap k (0..3) for
// output element e, counted back from the end of the span. shortSpan takes
// the spans shorter than one vector.
template <typename Isa, typename TapAt, typename ShortSpan>
inline void WeighTapsWith(PixelYC* dst, int32_t count, const InterpolationWeights& weights, TapAt tapAt,
                          ShortSpan shortSpan) {
  using Vector = typename Isa::Vector;
  const Vector w01 = Isa::Splat(weights.pair01);
  const Vector w23 = Isa::Splat(weights.pair23);
  int16_t* dEnd = Elements(dst) + 3 * count;
  ForEachVector<Isa::kLanes>(
      count, dEnd,
      [&](int32_t e) {
        return WeighFour<Isa>(Isa::Load(tapAt(0, e)), Isa::Load(tapAt(1, e)), Isa::Load(tapAt(2, e)),
                              Isa::Load(tapAt(3, e)), w01, w23);
      },
      [&](int32_t e, Vector v) { Isa::Store(dEnd + e, v); }, shortSpan);
}

// Taps of a horizontal shift lie one pixel, three elements, apart.
template <typename Isa>
inline void InterpolateRowHorizontalWith(const PixelYC* src, PixelYC* dst, int32_t count,
                                         const InterpolationWeights& weights,
                                         void (*shortSpan)(const PixelYC*, PixelYC*, int32_t,
                                                           const InterpolationWeights&)) {
  const int16_t* sEnd = Elements(src) + 3 * count;
  WeighTapsWith<Isa>(
      dst, count, weights, [&](int32_t k, int32_t e) { return sEnd + e + 3 * (k - 1); },
      [&] { shortSpan(src, dst, count, weights); });
}

template <typename Isa>
inline void InterpolateRowVerticalWith(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                       const InterpolationWeights& weights,
                                       void (*shortSpan)(const PixelYC* const[4], PixelYC*, int32_t,
                                                         const InterpolationWeights&)) {
  const int32_t n = 3 * count;
  const int16_t* const rEnd[4] = {Elements(rows[0]) + n, Elements(rows[1]) + n, Elements(rows[2]) + n,
                                  Elements(rows[3]) + n};
  WeighTapsWith<Isa>(
      dst, count, weights, [&](int32_t k, int32_t e) { return rEnd[k] + e; },
      [&] { shortSpan(rows, dst, count, weights); });
}

// Two consecutive rows of a field: the first output weighs rows 0..3, the
// second rows 1..4. Both take the middle pair (rows 1, 2), the first with
// (w1, w2) and the outer pair (rows 0, 3) with (w0, w3), the second with (w0,
// w1) and the pair (rows 3, 4) with (w2, w3): five loads and three pairs for
// two output vectors instead of eight and four. Each sum is the same exact
// int32 value whatever the order of its products.
template <typename Isa>
inline void InterpolateTwoRowsVerticalWith(const PixelYC* const rows[5], PixelYC* const dst[2], int32_t count,
                                           const InterpolationWeights& weights,
                                           void (*shortSpan)(const PixelYC* const[5], PixelYC* const[2], int32_t,
                                                             const InterpolationWeights&)) {
  using Vector = typename Isa::Vector;
  const int32_t n = 3 * count;
#if defined(__i386__)
  // With eight vector registers, the four weight pairs and the shared pair do
  // not stay in registers: on 512-bit vectors the spills and reloads cost more
  // than the loads and unpacks saved (each row took 420 ns against 355 ns
  // for the one-row loop, in a 64-bit build limited to eight vector and eight
  // general registers), so there each row runs the one-row loop.
  if constexpr (Isa::kLanes == 32) {
    InterpolateRowVerticalWith<Isa>(rows, dst[0], count, weights, InterpolateRowVertical_C);
    InterpolateRowVerticalWith<Isa>(rows + 1, dst[1], count, weights, InterpolateRowVertical_C);
    return;
  }
#endif
  struct TwoVectors {
    Vector first;
    Vector second;
  };
  const int16_t* const rEnd[5] = {Elements(rows[0]) + n, Elements(rows[1]) + n, Elements(rows[2]) + n,
                                  Elements(rows[3]) + n, Elements(rows[4]) + n};
  int16_t* const dEnd[2] = {Elements(dst[0]) + n, Elements(dst[1]) + n};
  const Vector w01 = Isa::Splat(weights.pair01);
  const Vector w23 = Isa::Splat(weights.pair23);
  const Vector w12 = Isa::Splat(weights.pair12);
  const Vector w03 = Isa::Splat(weights.pair03);
  // Stores are aligned for the first output; the second shares its
  // alignment wherever the row pitch is a multiple of the vector.
  ForEachVector<Isa::kLanes>(
      count, dEnd[0],
      [&](int32_t e) {
        const Vector r1 = Isa::Load(rEnd[1] + e);
        const Vector r2 = Isa::Load(rEnd[2] + e);
        const Vector middleLo = Isa::UnpackLow(r1, r2);
        const Vector middleHi = Isa::UnpackHigh(r1, r2);
        const Vector r0 = Isa::Load(rEnd[0] + e);
        const Vector r3 = Isa::Load(rEnd[3] + e);
        const Vector first =
            Isa::Narrow(Isa::AddProducts(Isa::MultiplyPairs(middleLo, w12), Isa::UnpackLow(r0, r3), w03),
                        Isa::AddProducts(Isa::MultiplyPairs(middleHi, w12), Isa::UnpackHigh(r0, r3), w03));
        const Vector r4 = Isa::Load(rEnd[4] + e);
        const Vector second =
            Isa::Narrow(Isa::AddProducts(Isa::MultiplyPairs(middleLo, w01), Isa::UnpackLow(r3, r4), w23),
                        Isa::AddProducts(Isa::MultiplyPairs(middleHi, w01), Isa::UnpackHigh(r3, r4), w23));
        return TwoVectors{first, second};
      },
      [&](int32_t e, TwoVectors v) {
        Isa::Store(dEnd[0] + e, v.first);
        Isa::Store(dEnd[1] + e, v.second);
      },
      [&] { shortSpan(rows, dst, count, weights); });
}

template <typename Isa>
inline void AverageRowsWith(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count,
                            void (*shortSpan)(const PixelYC*, const PixelYC*, PixelYC*, int32_t)) {
  const int32_t n = 3 * count;
  const int16_t* aEnd = Elements(above) + n;
  const int16_t* bEnd = Elements(below) + n;
  int16_t* dEnd = Elements(dst) + n;
  ForEachVector<Isa::kLanes>(
      count, dEnd, [&](int32_t e) { return Isa::Mean(Isa::Load(aEnd + e), Isa::Load(bEnd + e)); },
      [&](int32_t e, typename Isa::Vector v) { Isa::Store(dEnd + e, v); },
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
void InterpolateTwoRowsVertical_SSE2(const PixelYC* const rows[5], PixelYC* const dst[2], int32_t count,
                                     const InterpolationWeights& weights);
void AverageRows_SSE2(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count);
void InvertRow_SSE2(PixelYC* row, int32_t count);

void InterpolateRowHorizontal_AVX2(const PixelYC* src, PixelYC* dst, int32_t count,
                                   const InterpolationWeights& weights);
void InterpolateRowVertical_AVX2(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                 const InterpolationWeights& weights);
void InterpolateTwoRowsVertical_AVX2(const PixelYC* const rows[5], PixelYC* const dst[2], int32_t count,
                                     const InterpolationWeights& weights);
void AverageRows_AVX2(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count);
void InvertRow_AVX2(PixelYC* row, int32_t count);

// AVX2 plus AVX-VNNI.
void InterpolateRowHorizontal_AVX2VNNI(const PixelYC* src, PixelYC* dst, int32_t count,
                                       const InterpolationWeights& weights);
void InterpolateRowVertical_AVX2VNNI(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                     const InterpolationWeights& weights);
void InterpolateTwoRowsVertical_AVX2VNNI(const PixelYC* const rows[5], PixelYC* const dst[2], int32_t count,
                                         const InterpolationWeights& weights);

void InterpolateRowHorizontal_AVX512(const PixelYC* src, PixelYC* dst, int32_t count,
                                     const InterpolationWeights& weights);
void InterpolateRowVertical_AVX512(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                   const InterpolationWeights& weights);
void InterpolateTwoRowsVertical_AVX512(const PixelYC* const rows[5], PixelYC* const dst[2], int32_t count,
                                       const InterpolationWeights& weights);
void AverageRows_AVX512(const PixelYC* above, const PixelYC* below, PixelYC* dst, int32_t count);
void InvertRow_AVX512(PixelYC* row, int32_t count);

// AVX-512 F and BW plus AVX-512 VNNI.
void InterpolateRowHorizontal_AVX512VNNI(const PixelYC* src, PixelYC* dst, int32_t count,
                                         const InterpolationWeights& weights);
void InterpolateRowVertical_AVX512VNNI(const PixelYC* const rows[4], PixelYC* dst, int32_t count,
                                       const InterpolationWeights& weights);
void InterpolateTwoRowsVertical_AVX512VNNI(const PixelYC* const rows[5], PixelYC* const dst[2], int32_t count,
                                           const InterpolationWeights& weights);
