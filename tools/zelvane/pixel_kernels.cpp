/*
 * Row kernels for the conversion: planar rows to interleaved PixelYC and back, 8-bit codes to host
 * values, chroma replication, and host values, or their pair and quad means, to codes stored as
 * bytes or little-endian words. On x86-64 each public function first runs an SSE2 or SSSE3 loop
 * over whole blocks of eight samples. SSSE3 runs only when the CPU reports it and, for code
 * stores, only when the formula fits 16-bit lanes. The scalar loop then does the remainder, so
 * both paths must give identical values; elsewhere the scalar loops do everything.
 */
#include "tools/zelvane/pixel_kernels.h"

#include <algorithm>
#include <array>

#if defined(__x86_64__)
#include <tmmintrin.h>
// SSSE3 functions carry target attributes and are chosen at run time; SSE2 functions are called
// without a check.
#define ZELVANE_TOOL_SSSE3 1
#define ZELVANE_TOOL_SSE2 1
#endif

namespace {

// One byte, or a little-endian word at byte 2 × index; only the low bits of `code` are kept.
inline void StoreCode(uint8_t* out, size_t index, int32_t code, int32_t bytesPerSample) {
  if (bytesPerSample == 1) {
    out[index] = static_cast<uint8_t>(code);
  } else {
    out[2 * index] = static_cast<uint8_t>(code);
    out[2 * index + 1] = static_cast<uint8_t>(code >> 8);
  }
}

// These scalar loops give the results the vector paths must match, and they also process the
// vector paths' remainders.
void InterleaveScalar(const int16_t* y, const int16_t* cb, const int16_t* cr, size_t count, PixelYC* out) {
  for (size_t i = 0; i < count; ++i) out[i] = {y[i], cb[i], cr[i]};
}

void DeinterleaveScalar(const PixelYC* in, size_t count, int16_t* y, int16_t* cb, int16_t* cr) {
  for (size_t i = 0; i < count; ++i) {
    y[i] = in[i].y;
    cb[i] = in[i].cb;
    cr[i] = in[i].cr;
  }
}

void StoreCodesScalar(const int16_t* values, size_t count, const CodeFormula& formula, int32_t bytesPerSample,
                      uint8_t* out) {
  for (size_t i = 0; i < count; ++i) StoreCode(out, i, ApplyCodeFormula(formula, values[i]), bytesPerSample);
}

void StorePairMeansScalar(const int16_t* first, const int16_t* second, size_t pairs, const CodeFormula& formula,
                          int32_t bytesPerSample, uint8_t* out) {
  for (size_t i = 0; i < pairs; ++i) {
    int32_t mean = 0;
    if (second == nullptr) {
      // A null `second` means a single source row. Both branches round halves up by bias and
      // shift, matching RoundedMean for counts 2 and 4.
      mean = (first[2 * i] + first[2 * i + 1] + 1) >> 1;
    } else {
      mean = (first[2 * i] + first[2 * i + 1] + second[2 * i] + second[2 * i + 1] + 2) >> 2;
    }
    StoreCode(out, i, ApplyCodeFormula(formula, mean), bytesPerSample);
  }
}

void StoreQuadMeansScalar(const int16_t* values, size_t quads, const CodeFormula& formula, int32_t bytesPerSample,
                          uint8_t* out) {
  for (size_t i = 0; i < quads; ++i) {
    const int16_t* quad = values + 4 * i;
    // Quad i covers values 4i to 4i + 3, the pixels fed by chroma sample i.
    const int32_t mean = (quad[0] + quad[1] + quad[2] + quad[3] + 2) >> 2;
    StoreCode(out, i, ApplyCodeFormula(formula, mean), bytesPerSample);
  }
}

#if ZELVANE_TOOL_SSSE3

bool HasSsse3() {
  // The CPU query runs once, at the first call; later calls read the cached result.
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// Eight pixels are 24 words in three 16-byte registers; word g of the block is
// channel g % 3 of pixel g / 3. A shuffle mask picks whole words (two bytes)
// or zeroes them (0x80).
using ShuffleMask = std::array<uint8_t, 16>;

// Interleaving: the words of output register `part` that come from the planar
// register of `channel`.
constexpr ShuffleMask InterleaveMask(int part, int channel) {
  // Example: word 3 of part 0 is channel 0 of pixel 1, so the channel-0 mask copies bytes 2 and 3
  // of the luma register into that word, and the other two masks zero it.
  ShuffleMask mask{};
  for (int word = 0; word < 8; ++word) {
    const int global = 8 * part + word;
    const bool mine = global % 3 == channel;
    mask[2 * word] = mine ? static_cast<uint8_t>(2 * (global / 3)) : 0x80;
    mask[2 * word + 1] = mine ? static_cast<uint8_t>(2 * (global / 3) + 1) : 0x80;
  }
  return mask;
}

// Deinterleaving: the words of planar `channel` found in input register `part`.
constexpr ShuffleMask DeinterleaveMask(int part, int channel) {
  // Example: channel 1 of pixel 3 is block word 10, which is word 2 of part 1. Only the part-1
  // mask fills planar word 3, copying bytes 4 and 5.
  ShuffleMask mask{};
  for (int pixel = 0; pixel < 8; ++pixel) {
    const int global = 3 * pixel + channel;
    const bool mine = global / 8 == part;
    mask[2 * pixel] = mine ? static_cast<uint8_t>(2 * (global % 8)) : 0x80;
    mask[2 * pixel + 1] = mine ? static_cast<uint8_t>(2 * (global % 8) + 1) : 0x80;
  }
  return mask;
}

struct MaskTable {
  // Aligned to 16 bytes for the aligned load in LoadMask; each mask is also 16 bytes, so every
  // entry stays aligned.
  alignas(16) ShuffleMask masks[3][3];
};

// Evaluated at compile time into masks[part][channel], with part and channel each 0 to 2.
constexpr MaskTable MakeMaskTable(ShuffleMask (*make)(int, int)) {
  MaskTable table{};
  for (int part = 0; part < 3; ++part) {
    for (int channel = 0; channel < 3; ++channel) table.masks[part][channel] = make(part, channel);
  }
  return table;
}

constexpr MaskTable kInterleaveMasks = MakeMaskTable(InterleaveMask);
constexpr MaskTable kDeinterleaveMasks = MakeMaskTable(DeinterleaveMask);

__attribute__((target("ssse3"))) inline __m128i LoadMask(const ShuffleMask& mask) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(mask.data()));
}

__attribute__((target("ssse3"))) void InterleaveSsse3(const int16_t* y, const int16_t* cb, const int16_t* cr,
                                                      size_t count, PixelYC* out) {
  const size_t blocks = count / 8;
  // Relies on PixelYC being three packed 16-bit values, so eight pixels are 48 bytes and block b
  // writes bytes 48b to 48b + 47.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
  for (size_t block = 0; block < blocks; ++block) {
    const __m128i planes[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 8 * block)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + 8 * block)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + 8 * block))};
    for (int part = 0; part < 3; ++part) {
      // Each output word is filled by exactly one of the three masks and zeroed by the other two,
      // so ORing the three shuffles builds the register.
      __m128i words = _mm_shuffle_epi8(planes[0], LoadMask(kInterleaveMasks.masks[part][0]));
      words = _mm_or_si128(words, _mm_shuffle_epi8(planes[1], LoadMask(kInterleaveMasks.masks[part][1])));
      words = _mm_or_si128(words, _mm_shuffle_epi8(planes[2], LoadMask(kInterleaveMasks.masks[part][2])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 48 * block + 16 * part), words);
    }
  }
  const size_t done = blocks * 8;
  // Fewer than eight pixels remain; a count of 13 leaves five for the scalar loop.
  InterleaveScalar(y + done, cb + done, cr + done, count - done, out + done);
}

__attribute__((target("ssse3"))) void DeinterleaveSsse3(const PixelYC* in, size_t count, int16_t* y, int16_t* cb,
                                                        int16_t* cr) {
  const size_t blocks = count / 8;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(in);
  int16_t* const planes[3] = {y, cb, cr};
  for (size_t block = 0; block < blocks; ++block) {
    const __m128i parts[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 48 * block)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 48 * block + 16)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 48 * block + 32))};
    for (int channel = 0; channel < 3; ++channel) {
      // Each planar register collects its channel's words from all three input registers in the
      // same way.
      __m128i words = _mm_shuffle_epi8(parts[0], LoadMask(kDeinterleaveMasks.masks[0][channel]));
      words = _mm_or_si128(words, _mm_shuffle_epi8(parts[1], LoadMask(kDeinterleaveMasks.masks[1][channel])));
      words = _mm_or_si128(words, _mm_shuffle_epi8(parts[2], LoadMask(kDeinterleaveMasks.masks[2][channel])));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[channel] + 8 * block), words);
    }
  }
  const size_t done = blocks * 8;
  DeinterleaveScalar(in + done, count - done, y + done, cb + done, cr + done);
}

// The formula as one rounding high multiply: (value × multiplier · 2^(15−shift)
// + 2^14) >> 15 equals (value × multiplier + 2^(shift−1)) >> shift. Usable
// when that multiplier fits a signed 16-bit lane (depths up to 12 bits); the
// sum with the offset stays within 16 bits.
struct VectorFormula {
  bool usable;
  __m128i multiplier;
  __m128i offset;
  __m128i maxCode;
};

__attribute__((target("ssse3"))) VectorFormula MakeVectorFormula(const CodeFormula& formula) {
  // Pre-scales the multiplier by 2^(15 − shift) for _mm_mulhrs_epi16. Luma at 12 bits gives 3504
  // << 3 = 28032, which fits; at 14 bits, 14016 << 3 = 112128 does not, so 14- and 16-bit rows
  // take the scalar path.
  const int32_t multiplier = formula.multiplier << (15 - formula.shift);
  VectorFormula vector{};
  vector.usable = formula.shift <= 15 && multiplier <= 32767;
  vector.multiplier = _mm_set1_epi16(static_cast<int16_t>(multiplier));
  vector.offset = _mm_set1_epi16(static_cast<int16_t>(formula.offset));
  vector.maxCode = _mm_set1_epi16(static_cast<int16_t>(formula.maxCode));
  return vector;
}

// Eight codes from eight values, stored as bytes or 16-bit words.
__attribute__((target("ssse3"))) inline void StoreEightCodes(__m128i values, const VectorFormula& formula,
                                                             int32_t bytesPerSample, uint8_t* out) {
  // _mm_mulhrs_epi16 yields (value × multiplier + 2^14) >> 15, the formula's rounding shift; the
  // offset is added afterwards in 16-bit lanes.
  const __m128i codes = _mm_add_epi16(_mm_mulhrs_epi16(values, formula.multiplier), formula.offset);
  if (bytesPerSample == 1) {
    // The unsigned saturating pack clamps to 0–255, the full 8-bit code range, and only the low
    // eight bytes are stored.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(codes, codes));
  } else {
    // Word codes are clamped to 0 through the depth's largest code before the 16-byte store.
    const __m128i clamped = _mm_min_epi16(_mm_max_epi16(codes, _mm_setzero_si128()), formula.maxCode);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), clamped);
  }
}

// Converts whole blocks of eight values and returns how many it converted; the caller does the
// rest.
__attribute__((target("ssse3"))) size_t StoreCodesSsse3(const int16_t* values, size_t count,
                                                        const VectorFormula& formula, int32_t bytesPerSample,
                                                        uint8_t* out) {
  const size_t blocks = count / 8;
  for (size_t block = 0; block < blocks; ++block) {
    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 8 * block));
    StoreEightCodes(eight, formula, bytesPerSample, out + 8 * block * static_cast<size_t>(bytesPerSample));
  }
  return blocks * 8;
}

// Sums of neighbouring pairs of sixteen values, as four + four 32-bit lanes.
__attribute__((target("ssse3"))) inline __m128i PairSums(const int16_t* values) {
  const __m128i ones = _mm_set1_epi16(1);
  // _mm_madd_epi16 with all ones adds neighbouring words, so eight values give four 32-bit pair
  // sums.
  return _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)), ones);
}

__attribute__((target("ssse3"))) size_t StorePairMeansSsse3(const int16_t* first, const int16_t* second, size_t pairs,
                                                            const VectorFormula& formula, int32_t bytesPerSample,
                                                            uint8_t* out) {
  const size_t blocks = pairs / 8;
  // Bias and shift as in the scalar loop: +1 then >> 1 over one row's pair, +2 then >> 2 over two
  // rows' four values.
  const __m128i bias = _mm_set1_epi32(second == nullptr ? 1 : 2);
  const int shift = second == nullptr ? 1 : 2;
  for (size_t block = 0; block < blocks; ++block) {
    // Block b covers values 16b to 16b + 15: `low` holds pairs 0–3 and `high` holds pairs 4–7, and
    // the pack keeps that order.
    __m128i low = PairSums(first + 16 * block);
    __m128i high = PairSums(first + 16 * block + 8);
    if (second != nullptr) {
      low = _mm_add_epi32(low, PairSums(second + 16 * block));
      high = _mm_add_epi32(high, PairSums(second + 16 * block + 8));
    }
    low = _mm_srai_epi32(_mm_add_epi32(low, bias), shift);
    high = _mm_srai_epi32(_mm_add_epi32(high, bias), shift);
    // Means of 16-bit values fit 16 bits, so the saturating pack is exact.
    StoreEightCodes(_mm_packs_epi32(low, high), formula, bytesPerSample,
                    out + 8 * block * static_cast<size_t>(bytesPerSample));
  }
  return blocks * 8;
}

// Sums of the quads of sixteen values: pair sums, then neighbouring pairs of
// those added.
__attribute__((target("ssse3"))) inline __m128i QuadSums(const int16_t* values) {
  // _mm_hadd_epi32 adds neighbouring pair sums, giving the four quad sums of values 0–15 in order.
  return _mm_hadd_epi32(PairSums(values), PairSums(values + 8));
}

__attribute__((target("ssse3"))) size_t StoreQuadMeansSsse3(const int16_t* values, size_t quads,
                                                            const VectorFormula& formula, int32_t bytesPerSample,
                                                            uint8_t* out) {
  const size_t blocks = quads / 8;
  const __m128i bias = _mm_set1_epi32(2);
  for (size_t block = 0; block < blocks; ++block) {
    // A block of eight quads spans 32 values: `low` holds quads 0–3 and `high` holds quads 4–7.
    const __m128i low = _mm_srai_epi32(_mm_add_epi32(QuadSums(values + 32 * block), bias), 2);
    const __m128i high = _mm_srai_epi32(_mm_add_epi32(QuadSums(values + 32 * block + 16), bias), 2);
    // Means of 16-bit values fit 16 bits, so the saturating pack is exact.
    StoreEightCodes(_mm_packs_epi32(low, high), formula, bytesPerSample,
                    out + 8 * block * static_cast<size_t>(bytesPerSample));
  }
  return blocks * 8;
}

#endif

#if ZELVANE_TOOL_SSE2

// SSE2 is part of x86-64: no check needed.
size_t CodesToHost8Sse2(const uint8_t* codes, size_t count, const LinearCodeMap& map, int16_t* out) {
  // Each block zero-extends eight codes to 32 bits, subtracts the offset and multiplies by the
  // float scale. It converts back under the current rounding mode (to nearest, ties to even, by
  // default) and packs with signed saturation. Any difference from the table, such as at ties,
  // makes MakeLinearCodeMap's check over all 256 codes leave the map inexact.
  const size_t blocks = count / 8;
  const __m128i zero = _mm_setzero_si128();
  const __m128i offset = _mm_set1_epi32(map.offset);
  const __m128 scale = _mm_set1_ps(map.scale);
  for (size_t block = 0; block < blocks; ++block) {
    const __m128i words = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes + 8 * block)), zero);
    const __m128i low = _mm_sub_epi32(_mm_unpacklo_epi16(words, zero), offset);
    const __m128i high = _mm_sub_epi32(_mm_unpackhi_epi16(words, zero), offset);
    const __m128i lowValues = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(low), scale));
    const __m128i highValues = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(high), scale));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * block), _mm_packs_epi32(lowValues, highValues));
  }
  return blocks * 8;
}

size_t ReplicatePairsSse2(const int16_t* in, size_t count, int16_t* out) {
  const size_t blocks = count / 8;
  for (size_t block = 0; block < blocks; ++block) {
    const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * block));
    // Unpacking a register with itself doubles each word: v0 v0 v1 v1 … v7 v7, sixteen outputs
    // from eight inputs.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * block), _mm_unpacklo_epi16(values, values));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * block + 8), _mm_unpackhi_epi16(values, values));
  }
  return blocks * 8;
}

size_t ReplicateQuadsSse2(const int16_t* in, size_t count, int16_t* out) {
  const size_t blocks = count / 8;
  for (size_t block = 0; block < blocks; ++block) {
    const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * block));
    // Words are doubled first, then each doubled pair is doubled again as a 32-bit lane, so each
    // input appears four times: 32 outputs per block.
    const __m128i pairs[2] = {_mm_unpacklo_epi16(values, values), _mm_unpackhi_epi16(values, values)};
    for (int half = 0; half < 2; ++half) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * block + 16 * half),
                       _mm_unpacklo_epi32(pairs[half], pairs[half]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * block + 16 * half + 8),
                       _mm_unpackhi_epi32(pairs[half], pairs[half]));
    }
  }
  return blocks * 8;
}

#endif

}  // namespace

LinearCodeMap MakeLinearCodeMap(double scale, int32_t offset, const int16_t* table) {
  // `exact` starts false, so without SSE2 CodesToHost8 always uses the table.
  LinearCodeMap map{false, static_cast<float>(scale), offset};
#if ZELVANE_TOOL_SSE2
  uint8_t codes[256];
  int16_t values[256];
  for (int32_t code = 0; code < 256; ++code) codes[code] = static_cast<uint8_t>(code);
  // Runs the vector conversion over every 8-bit code; the map is exact only if all 256 results
  // equal the table.
  CodesToHost8Sse2(codes, 256, map, values);
  map.exact = std::equal(values, values + 256, table);
#endif
  return map;
}

void CodesToHost8(const uint8_t* codes, size_t count, const int16_t* table, const LinearCodeMap& map, int16_t* out) {
  size_t done = 0;
#if ZELVANE_TOOL_SSE2
  // Only an exact map uses the vector path, and only for whole blocks of eight; the table lookup
  // does the rest.
  if (map.exact) done = CodesToHost8Sse2(codes, count, map, out);
#endif
  for (size_t i = done; i < count; ++i) out[i] = table[codes[i]];
}

void ReplicatePairs(const int16_t* in, size_t count, int16_t* out) {
  size_t done = 0;
#if ZELVANE_TOOL_SSE2
  // Writes 2 × count values; `out` must hold all of them.
  done = ReplicatePairsSse2(in, count, out);
#endif
  for (size_t i = done; i < count; ++i) out[2 * i] = out[2 * i + 1] = in[i];
}

void ReplicateQuads(const int16_t* in, size_t count, int16_t* out) {
  size_t done = 0;
#if ZELVANE_TOOL_SSE2
  // Writes 4 × count values; `out` must hold all of them.
  done = ReplicateQuadsSse2(in, count, out);
#endif
  for (size_t i = done; i < count; ++i) out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = out[4 * i + 3] = in[i];
}

void InterleavePixels(const int16_t* y, const int16_t* cb, const int16_t* cr, size_t count, PixelYC* out) {
#if ZELVANE_TOOL_SSSE3
  // The SSSE3 function does its own remainder with the scalar loop.
  if (HasSsse3()) return InterleaveSsse3(y, cb, cr, count, out);
#endif
  InterleaveScalar(y, cb, cr, count, out);
}

void DeinterleavePixels(const PixelYC* in, size_t count, int16_t* y, int16_t* cb, int16_t* cr) {
#if ZELVANE_TOOL_SSSE3
  if (HasSsse3()) return DeinterleaveSsse3(in, count, y, cb, cr);
#endif
  DeinterleaveScalar(in, count, y, cb, cr);
}

void StoreCodeRow(const int16_t* values, size_t count, const CodeFormula& formula, int32_t bytesPerSample,
                  uint8_t* out) {
  size_t done = 0;
#if ZELVANE_TOOL_SSSE3
  if (HasSsse3()) {
    // Built on each call; when the pre-scaled multiplier does not fit 16 bits, `done` stays 0 and
    // the scalar loop converts the whole row.
    const VectorFormula vector = MakeVectorFormula(formula);
    if (vector.usable) done = StoreCodesSsse3(values, count, vector, bytesPerSample, out);
  }
#endif
  StoreCodesScalar(values + done, count - done, formula, bytesPerSample,
                   out + done * static_cast<size_t>(bytesPerSample));
}

void StorePairMeanCodeRow(const int16_t* first, const int16_t* second, size_t pairs, const CodeFormula& formula,
                          int32_t bytesPerSample, uint8_t* out) {
  size_t done = 0;
#if ZELVANE_TOOL_SSSE3
  if (HasSsse3()) {
    const VectorFormula vector = MakeVectorFormula(formula);
    if (vector.usable) done = StorePairMeansSsse3(first, second, pairs, vector, bytesPerSample, out);
  }
#endif
  // Both input rows advance two values per finished pair and the output one sample; a null
  // `second` stays null.
  StorePairMeansScalar(first + 2 * done, second == nullptr ? nullptr : second + 2 * done, pairs - done, formula,
                       bytesPerSample, out + done * static_cast<size_t>(bytesPerSample));
}

void StoreQuadMeanCodeRow(const int16_t* values, size_t quads, const CodeFormula& formula, int32_t bytesPerSample,
                          uint8_t* out) {
  size_t done = 0;
#if ZELVANE_TOOL_SSSE3
  if (HasSsse3()) {
    const VectorFormula vector = MakeVectorFormula(formula);
    if (vector.usable) done = StoreQuadMeansSsse3(values, quads, vector, bytesPerSample, out);
  }
#endif
  // The input advances four values per finished quad and the output one sample per quad.
  StoreQuadMeansScalar(values + 4 * done, quads - done, formula, bytesPerSample,
                       out + done * static_cast<size_t>(bytesPerSample));
}
