// Row kernels of the pixel conversion: between the host's interleaved pixels
// (y, cb, cr, 16 bits each) and planar rows, and from host values to sample
// codes. They touch every byte of a frame, so x86-64 CPUs with SSSE3 take a
// vector path; results are identical on every path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_interface.h"

// Host value to sample code: clamp(((value × multiplier + 2^(shift−1)) >> shift)
// + offset, 0, maxCode), the shift arithmetic (rounding halves up). For every
// 16-bit value the product stays within 32 bits.
struct CodeFormula {
  int32_t multiplier;
  int32_t shift;
  int32_t offset;
  int32_t maxCode;
};

inline int32_t ApplyCodeFormula(const CodeFormula& formula, int32_t value) {
  const int32_t code = ((value * formula.multiplier + (1 << (formula.shift - 1))) >> formula.shift) + formula.offset;
  return code < 0 ? 0 : (code > formula.maxCode ? formula.maxCode : code);
}

// Code to host value as a float multiply: round((code − offset) × scale).
// `exact` records that this gives the table's value for every 8-bit code on
// this machine; otherwise the table is used.
struct LinearCodeMap {
  bool exact;
  float scale;
  int32_t offset;
};

// Checks the multiply against `table` (256 entries) for every 8-bit code.
LinearCodeMap MakeLinearCodeMap(double scale, int32_t offset, const int16_t* table);

// Host values of a row of 8-bit codes, through the multiply when it is exact
// and through the table otherwise.
void CodesToHost8(const uint8_t* codes, size_t count, const int16_t* table, const LinearCodeMap& map, int16_t* out);

// out[2i] = out[2i + 1] = in[i] for i < count.
void ReplicatePairs(const int16_t* in, size_t count, int16_t* out);

// out[4i] = out[4i + 1] = out[4i + 2] = out[4i + 3] = in[i] for i < count.
void ReplicateQuads(const int16_t* in, size_t count, int16_t* out);

void InterleavePixels(const int16_t* y, const int16_t* cb, const int16_t* cr, size_t count, PixelYC* out);
void DeinterleavePixels(const PixelYC* in, size_t count, int16_t* y, int16_t* cb, int16_t* cr);

// Codes of `count` values, stored as bytes or, for bytesPerSample 2,
// little-endian 16-bit words.
void StoreCodeRow(const int16_t* values, size_t count, const CodeFormula& formula, int32_t bytesPerSample,
                  uint8_t* out);

// Code i is that of the rounded mean (halves up) of first[2i], first[2i + 1]
// and, when `second` is not null, second[2i], second[2i + 1]; i < pairs.
void StorePairMeanCodeRow(const int16_t* first, const int16_t* second, size_t pairs, const CodeFormula& formula,
                          int32_t bytesPerSample, uint8_t* out);

// Code i is that of the rounded mean (halves up) of values[4i] to
// values[4i + 3]; i < quads.
void StoreQuadMeanCodeRow(const int16_t* values, size_t quads, const CodeFormula& formula, int32_t bytesPerSample,
                          uint8_t* out);
