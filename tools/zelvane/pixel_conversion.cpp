/*
 * Converts whole frames between planar Y4M sample buffers and interleaved host pixels, driven by a
 * ConversionPlan that MakeConversionPlan builds once per format. The plan holds a lookup table per
 * channel indexed by stored sample, optional 8-bit linear maps that are used only where they match
 * those tables, and the mapping between frame rows and chroma plane rows in both directions.
 * ToHost walks frame rows, converts each chroma plane row once and replicates subsampled chroma.
 * FromHost walks chroma rows, stores the luma of their source rows as it goes and writes each
 * chroma sample as the rounded mean of the host values that replication fed.
 */
#include "tools/zelvane/pixel_conversion.h"

#include <algorithm>

#include "tools/zelvane/pixel_kernels.h"

namespace {

// Host values of nominal white luma and of the chroma extremes; at 8 bits the 219 luma steps and
// 112 chroma steps from the nominal centre or black map onto them.
constexpr int64_t kHostWhite = 4096;
constexpr int64_t kHostChromaLimit = 2048;

// C++ division truncates, so when the remainder is nonzero and the signs differ the quotient is
// one too high. Example: −7 / 2 truncates to −3 with remainder −1, so the result is −4.
int64_t FloorDivide(int64_t numerator, int64_t denominator) {
  const int64_t quotient = numerator / denominator;
  return (numerator % denominator != 0 && (numerator < 0) != (denominator < 0)) ? quotient - 1 : quotient;
}

// numerator / denominator rounded to nearest, halves up; denominator > 0.
int64_t RoundDivide(int64_t numerator, int64_t denominator) {
  // floor(n/d + 1/2) computed as floor((2n + d) / 2d). Example: 5/2 gives floor(12/4) = 3 and −5/2
  // gives floor(−8/4) = −2, so halves go toward positive infinity for either sign.
  return FloorDivide(2 * numerator + denominator, 2 * denominator);
}

int32_t MaxCode(int32_t bitDepth) { return (1 << bitDepth) - 1; }

uint16_t ClampCode(int64_t code, int32_t bitDepth) {
  return static_cast<uint16_t>(std::clamp<int64_t>(code, 0, MaxCode(bitDepth)));
}

// The rounded mean of `count` samples whose sum is `sum`, halves up.
inline int32_t RoundedMean(int32_t sum, int32_t count) {
  // Counts 1, 2 and 4 add half the count and shift. Right shifts of negative values floor (C++20),
  // so these match RoundDivide: a sum of −3 over 2 gives (−2) >> 1 = −1 either way. Other counts,
  // such as 3 and 6 from three source rows or a row's edge, divide.
  switch (count) {
    case 1:
      return sum;
    case 2:
      return (sum + 1) >> 1;
    case 4:
      return (sum + 2) >> 2;
    default:
      return static_cast<int32_t>(RoundDivide(sum, count));
  }
}

// Pixels per chroma sample along a row.
size_t HorizontalSubsampling(ChromaLayout layout) {
  switch (layout) {
    case ChromaLayout::k420:
    case ChromaLayout::k422:
      return 2;
    case ChromaLayout::k411:
      return 4;
    case ChromaLayout::k444:
    case ChromaLayout::kMono:
      break;
  }
  return 1;
}

// The chroma row of a 4:2:0 plane with `chromaHeight` rows that serves frame
// row `row`.
int32_t ChromaRowOf(int32_t row, int32_t chromaHeight, bool perField) {
  if (!perField) return row / 2;
  // Per field, each run of four frame rows uses two chroma rows, one per field: frame rows 0, 1,
  // 2, 3, 4, 5 map to 0, 1, 0, 1, 2, 3.
  int32_t chromaRow = 2 * (row / 4) + (row & 1);
  // Only for heights of the form 4k + 2 has the last bottom-field line no row
  // of its own; it shares the previous bottom-field chroma row, or on a
  // two-row frame the only one.
  if (chromaRow >= chromaHeight) chromaRow -= 2;
  // Example: height 6 has three chroma rows, so row 5 maps to 3 and steps back to 1. Height 2 has
  // one chroma row, so row 1 maps to 1, then −1, then 0.
  if (chromaRow < 0) chromaRow = chromaHeight - 1;
  return chromaRow;
}

template <typename Sample>
inline int32_t LoadSample(const uint8_t* plane, size_t index) {
  // Samples wider than one byte are little-endian 16-bit words; `index` counts samples, not bytes.
  if constexpr (sizeof(Sample) == 1) {
    return plane[index];
  } else {
    return plane[2 * index] | (plane[2 * index + 1] << 8);
  }
}

// The casts keep only the low byte or two of `code`.
void StoreCode(uint8_t* plane, size_t index, int32_t code, int32_t bytesPerSample) {
  if (bytesPerSample == 1) {
    plane[index] = static_cast<uint8_t>(code);
  } else {
    plane[2 * index] = static_cast<uint8_t>(code);
    plane[2 * index + 1] = static_cast<uint8_t>(code >> 8);
  }
}

// RoundDivide(value × 219·2^(b−8), 4096) and RoundDivide(value × 112·2^(b−8),
// 2048): the divisors are powers of two, so the rounding is a shift.
CodeFormula LumaFormula(int32_t bitDepth) {
  // At 8 bits, host white 4096 becomes 4096 × 219 / 2^12 + 16 = 235; at 10 bits the multiplier is
  // 876 and the offset 64.
  return {219 << (bitDepth - 8), 12, 16 << (bitDepth - 8), MaxCode(bitDepth)};
}

// At 8 bits, +2048 becomes 2048 × 112 / 2^11 + 128 = 240, and −2048 becomes 16.
CodeFormula ChromaFormula(int32_t bitDepth) {
  return {112 << (bitDepth - 8), 11, 128 << (bitDepth - 8), MaxCode(bitDepth)};
}

// Converts each frame row's luma, converts chroma only when the row's chroma plane row differs
// from the one last held in its parity slot, then interleaves the three planar rows into that
// row's pixels. `Sample` selects byte loads or 16-bit loads.
template <typename Sample>
void ToHost(const ConversionPlan& plan, const uint8_t* planes, PixelYC* pixels) {
  const Y4mFormat& format = plan.format;
  const size_t width = static_cast<size_t>(format.width);
  const PlaneGeometry chroma = ChromaPlaneGeometry(format);
  const size_t chromaWidth = static_cast<size_t>(chroma.width);
  const uint8_t* lumaPlane = planes;
  const uint8_t* cbPlane = planes + LumaPlaneBytes(format);
  const uint8_t* crPlane = cbPlane + ChromaPlaneBytes(format);
  // Each map has an entry for every stored value, so any sample indexes in range, even one above
  // the depth's maximum.
  const int16_t* lumaMap = plan.lumaToHost.data();
  const int16_t* chromaMap = plan.chromaToHost.data();
  // For mono the chroma rows are never loaded and keep the zeros they are built with, which is the
  // host value of neutral chroma.
  const bool mono = format.chroma == ChromaLayout::kMono;
  const size_t step = HorizontalSubsampling(format.chroma);
  const bool subsampled = step > 1;

  // Planar host rows at full width (and up to three replicated values past
  // it, where the last plane sample serves fewer than `step` pixels). The
  // chroma rows hold a chroma plane row, replicated; there are two, by the
  // plane row's parity, because with chroma per field consecutive frame rows
  // alternate between two plane rows.
  std::vector<int16_t> yRow(width);
  // A replicated plane row has chromaWidth × step values, which can exceed the width by step − 1.
  // Example: width 5 at 4:1:1 has two chroma samples, which replicate to eight values, width + 3.
  std::vector<int16_t> cbRows[2] = {std::vector<int16_t>(width + 3, 0), std::vector<int16_t>(width + 3, 0)};
  std::vector<int16_t> crRows[2] = {std::vector<int16_t>(width + 3, 0), std::vector<int16_t>(width + 3, 0)};
  std::vector<int16_t> cbPlaneRow(subsampled ? chromaWidth : 0);
  std::vector<int16_t> crPlaneRow(subsampled ? chromaWidth : 0);
  // −1 marks an empty slot, so the first row of each parity always loads its chroma.
  int32_t loadedChromaRows[2] = {-1, -1};
  for (int32_t row = 0; row < format.height; ++row) {
    const size_t lumaBase = static_cast<size_t>(row) * width;
    if constexpr (sizeof(Sample) == 1) {
      CodesToHost8(lumaPlane + lumaBase, width, lumaMap, plan.lumaLinear, yRow.data());
    } else {
      for (size_t x = 0; x < width; ++x) yRow[x] = lumaMap[LoadSample<Sample>(lumaPlane, lumaBase + x)];
    }
    const int32_t chromaRow = mono ? 0 : plan.chromaRowOfFrameRow[static_cast<size_t>(row)];
    // Per frame, rows 0 and 1 use chroma row 0 and rows 2 and 3 use row 1. Per field, rows 0 and 2
    // use 0 and rows 1 and 3 use 1. In each case the next row that needs a chroma row finds it
    // still in the slot of that row's parity, so no chroma row is converted twice in a frame.
    const int32_t slot = chromaRow & 1;
    int16_t* cbRow = cbRows[slot].data();
    int16_t* crRow = crRows[slot].data();
    if (!mono && chromaRow != loadedChromaRows[slot]) {
      const size_t chromaBase = static_cast<size_t>(chromaRow) * chromaWidth;
      // Full-width layouts convert straight into the row; subsampled ones
      // convert the plane row, then replicate each value to its two or four
      // pixels.
      int16_t* cbTarget = subsampled ? cbPlaneRow.data() : cbRow;
      int16_t* crTarget = subsampled ? crPlaneRow.data() : crRow;
      if constexpr (sizeof(Sample) == 1) {
        CodesToHost8(cbPlane + chromaBase, chromaWidth, chromaMap, plan.chromaLinear, cbTarget);
        CodesToHost8(crPlane + chromaBase, chromaWidth, chromaMap, plan.chromaLinear, crTarget);
      } else {
        for (size_t i = 0; i < chromaWidth; ++i) {
          cbTarget[i] = chromaMap[LoadSample<Sample>(cbPlane, chromaBase + i)];
          crTarget[i] = chromaMap[LoadSample<Sample>(crPlane, chromaBase + i)];
        }
      }
      if (step == 2) {
        ReplicatePairs(cbPlaneRow.data(), chromaWidth, cbRow);
        ReplicatePairs(crPlaneRow.data(), chromaWidth, crRow);
      } else if (step == 4) {
        ReplicateQuads(cbPlaneRow.data(), chromaWidth, cbRow);
        ReplicateQuads(crPlaneRow.data(), chromaWidth, crRow);
      }
      loadedChromaRows[slot] = chromaRow;
    }
    InterleavePixels(yRow.data(), cbRow, crRow, width, pixels + lumaBase);
  }
}

// Mono and 4:4:4 convert row by row, with chroma at the luma positions. Subsampled layouts walk
// the chroma rows and reach each frame row through that row's sources.
void FromHost(const ConversionPlan& plan, const PixelYC* pixels, uint8_t* planes) {
  const Y4mFormat& format = plan.format;
  const size_t width = static_cast<size_t>(format.width);
  const int32_t bytesPerSample = BytesPerSample(format);
  const size_t sampleBytes = static_cast<size_t>(bytesPerSample);
  const CodeFormula lumaCode = LumaFormula(format.bitDepth);
  const CodeFormula chromaCode = ChromaFormula(format.bitDepth);
  uint8_t* lumaPlane = planes;
  uint8_t* cbPlane = planes + LumaPlaneBytes(format);
  uint8_t* crPlane = cbPlane + ChromaPlaneBytes(format);

  std::vector<int16_t> yRow(width);
  if (format.chroma == ChromaLayout::kMono || format.chroma == ChromaLayout::k444) {
    std::vector<int16_t> cbRow(width);
    std::vector<int16_t> crRow(width);
    const bool mono = format.chroma == ChromaLayout::kMono;
    for (int32_t row = 0; row < format.height; ++row) {
      const size_t base = static_cast<size_t>(row) * width;
      DeinterleavePixels(pixels + base, width, yRow.data(), cbRow.data(), crRow.data());
      StoreCodeRow(yRow.data(), width, lumaCode, bytesPerSample, lumaPlane + base * sampleBytes);
      if (mono) continue;
      StoreCodeRow(cbRow.data(), width, chromaCode, bytesPerSample, cbPlane + base * sampleBytes);
      StoreCodeRow(crRow.data(), width, chromaCode, bytesPerSample, crPlane + base * sampleBytes);
    }
    return;
  }

  // Horizontally subsampled: every frame row is a source of exactly one
  // chroma row. Its luma is stored as it passes; the chroma row's code is that
  // of the rounded mean of its pairs (4:2:0, 4:2:2) or quads (4:1:1) in all
  // its source rows, the last sample's group cut short by the picture's edge.
  const PlaneGeometry chroma = ChromaPlaneGeometry(format);
  const size_t chromaWidth = static_cast<size_t>(chroma.width);
  const size_t step = HorizontalSubsampling(format.chroma);
  // Example: width 7 at 4:2:x gives three pairs and one leftover pixel; at 4:1:1 it gives one quad
  // and three leftover pixels.
  const size_t groups = width / step;
  const size_t leftover = width % step;
  // Three buffers are needed because a 4:2:0 chroma row per field can have three sources: at
  // height 6, chroma row 1 serves frame rows 1, 3 and 5.
  std::vector<int16_t> cbRows[3];
  std::vector<int16_t> crRows[3];
  for (int32_t k = 0; k < 3; ++k) {
    cbRows[k].resize(width);
    crRows[k].resize(width);
  }
  for (int32_t chromaRow = 0; chromaRow < chroma.height; ++chromaRow) {
    const ChromaRowSources& sources = plan.frameRowsOfChromaRow[static_cast<size_t>(chromaRow)];
    for (int32_t k = 0; k < sources.count; ++k) {
      const size_t base = static_cast<size_t>(sources.rows[k]) * width;
      // Source row k goes into buffer k, so the means below see all of the chroma row's sources
      // together.
      DeinterleavePixels(pixels + base, width, yRow.data(), cbRows[k].data(), crRows[k].data());
      StoreCodeRow(yRow.data(), width, lumaCode, bytesPerSample, lumaPlane + base * sampleBytes);
    }
    const size_t base = static_cast<size_t>(chromaRow) * chromaWidth;
    const struct {
      std::vector<int16_t>* rows;
      uint8_t* plane;
    } channels[] = {{cbRows, cbPlane}, {crRows, crPlane}};
    for (const auto& channel : channels) {
      uint8_t* out = channel.plane + base * sampleBytes;
      if (step == 4) {  // 4:1:1: one source row per chroma row
        StoreQuadMeanCodeRow(channel.rows[0].data(), groups, chromaCode, bytesPerSample, out);
      } else if (sources.count <= 2) {
        StorePairMeanCodeRow(channel.rows[0].data(), sources.count == 2 ? channel.rows[1].data() : nullptr, groups,
                             chromaCode, bytesPerSample, out);
      } else {
        // Three source rows give six values per mean; a sum of 13 gives RoundDivide(13, 6) = 2.
        for (size_t i = 0; i < groups; ++i) {
          int32_t sum = 0;
          for (int32_t k = 0; k < sources.count; ++k) sum += channel.rows[k][2 * i] + channel.rows[k][2 * i + 1];
          StoreCode(out, i, ApplyCodeFormula(chromaCode, RoundedMean(sum, 2 * sources.count)), bytesPerSample);
        }
      }
      // Example: width 5 at 4:2:0 with two sources stores RoundedMean(row0[4] + row1[4], 2) at
      // sample index 2.
      if (leftover != 0) {
        int32_t sum = 0;
        for (int32_t k = 0; k < sources.count; ++k) {
          for (size_t x = width - leftover; x < width; ++x) sum += channel.rows[k][x];
        }
        const int32_t count = sources.count * static_cast<int32_t>(leftover);
        StoreCode(out, groups, ApplyCodeFormula(chromaCode, RoundedMean(sum, count)), bytesPerSample);
      }
    }
  }
}

}  // namespace

int16_t LumaCodeToHost(int32_t code, int32_t bitDepth) {
  const int64_t scale = int64_t{1} << (bitDepth - 8);
  // The operands are 64-bit through `scale`. Example at 8 bits: code 235 gives 4096, and code 0
  // gives RoundDivide(−65536, 219) = −299.
  return static_cast<int16_t>(RoundDivide((code - 16 * scale) * kHostWhite, 219 * scale));
}

int16_t ChromaCodeToHost(int32_t code, int32_t bitDepth) {
  const int64_t scale = int64_t{1} << (bitDepth - 8);
  // Example at 8 bits: code 16 gives −2048, and code 255 gives RoundDivide(260096, 112) = 2322.
  return static_cast<int16_t>(RoundDivide((code - 128 * scale) * kHostChromaLimit, 112 * scale));
}

uint16_t HostToLumaCode(int32_t value, int32_t bitDepth) {
  const int64_t scale = int64_t{1} << (bitDepth - 8);
  // Example at 8 bits: 4096 gives 235, and any value far below zero clamps to 0.
  return ClampCode(RoundDivide(int64_t{value} * 219 * scale, kHostWhite) + 16 * scale, bitDepth);
}

uint16_t HostToChromaCode(int32_t value, int32_t bitDepth) {
  const int64_t scale = int64_t{1} << (bitDepth - 8);
  return ClampCode(RoundDivide(int64_t{value} * 112 * scale, kHostChromaLimit) + 128 * scale, bitDepth);
}

ConversionPlan MakeConversionPlan(const Y4mFormat& format, bool chromaPerField) {
  ConversionPlan plan;
  plan.format = format;
  plan.chromaPerField = chromaPerField;

  const int32_t bitDepth = format.bitDepth;
  // One entry per possible stored value: 256 for one-byte samples and 65536 for two-byte samples,
  // whatever the bit depth.
  const size_t storedCodes = size_t{1} << (8 * BytesPerSample(format));
  plan.lumaToHost.resize(storedCodes);
  plan.chromaToHost.resize(storedCodes);
  for (size_t stored = 0; stored < storedCodes; ++stored) {
    // Example: at 10 bits, stored value 1500 converts as 1023.
    const int32_t code = std::min(static_cast<int32_t>(stored), MaxCode(bitDepth));
    plan.lumaToHost[stored] = LumaCodeToHost(code, bitDepth);
    plan.chromaToHost[stored] = ChromaCodeToHost(code, bitDepth);
  }

  // Only 8-bit samples go through CodesToHost8, which uses a linear map only if it matched these
  // tables for every code.
  if (bitDepth == 8) {
    plan.lumaLinear = MakeLinearCodeMap(4096.0 / 219.0, 16, plan.lumaToHost.data());
    plan.chromaLinear = MakeLinearCodeMap(2048.0 / 112.0, 128, plan.chromaToHost.data());
  }

  const PlaneGeometry chroma = ChromaPlaneGeometry(format);
  if (format.chroma != ChromaLayout::kMono) {
    plan.chromaRowOfFrameRow.resize(static_cast<size_t>(format.height));
    plan.frameRowsOfChromaRow.resize(static_cast<size_t>(chroma.height));
    // Rows are added to their chroma row's sources in increasing order. Layouts other than 4:2:0
    // pair each frame row with the chroma row of the same index.
    for (int32_t row = 0; row < format.height; ++row) {
      const int32_t chromaRow =
          format.chroma == ChromaLayout::k420 ? ChromaRowOf(row, chroma.height, chromaPerField) : row;
      plan.chromaRowOfFrameRow[static_cast<size_t>(row)] = chromaRow;
      ChromaRowSources& sources = plan.frameRowsOfChromaRow[static_cast<size_t>(chromaRow)];
      sources.rows[sources.count++] = row;
    }
  }
  return plan;
}

void ConvertY4mToHost(const ConversionPlan& plan, const uint8_t* planes, PixelYC* pixels) {
  if (BytesPerSample(plan.format) == 1) {
    ToHost<uint8_t>(plan, planes, pixels);
  } else {
    ToHost<uint16_t>(plan, planes, pixels);
  }
}

void ConvertHostToY4m(const ConversionPlan& plan, const PixelYC* pixels, uint8_t* planes) {
  FromHost(plan, pixels, planes);
}
