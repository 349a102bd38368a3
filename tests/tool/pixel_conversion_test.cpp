// Conversion between Y4M planes and host pixels, checked against the
// definitions: anchor values, an independent per-sample reference for both
// directions on random frames of every layout, the identity round trip up to
// 12 bits and the bounded loss at 14 and 16 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tools/zelvane/pixel_conversion.h"

namespace {

Y4mFormat Format(ChromaLayout chroma, int32_t bitDepth, int32_t width, int32_t height) {
  Y4mFormat format;
  format.chroma = chroma;
  format.bitDepth = bitDepth;
  format.width = width;
  format.height = height;
  return format;
}

int32_t Load(const std::vector<uint8_t>& planes, size_t offset, size_t index, int32_t bitDepth) {
  if (bitDepth == 8) return planes[offset + index];
  return planes[offset + 2 * index] | (planes[offset + 2 * index + 1] << 8);
}

void Store(std::vector<uint8_t>* planes, size_t index, int32_t code, int32_t bitDepth) {
  if (bitDepth == 8) {
    (*planes)[index] = static_cast<uint8_t>(code);
  } else {
    (*planes)[2 * index] = static_cast<uint8_t>(code);
    (*planes)[2 * index + 1] = static_cast<uint8_t>(code >> 8);
  }
}

std::vector<uint8_t> RandomPlanes(const Y4mFormat& format, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int32_t> code(0, (1 << format.bitDepth) - 1);
  const size_t samples = Y4mFrameBytes(format) / static_cast<size_t>(BytesPerSample(format));
  std::vector<uint8_t> planes(Y4mFrameBytes(format));
  for (size_t i = 0; i < samples; ++i) Store(&planes, i, code(random), format.bitDepth);
  return planes;
}

// The chroma plane row serving frame row `row`, written from the documented
// siting: per field, chroma rows 0, 1, 2, 3 serve rows 0+2, 1+3, 4+6, 5+7;
// a field line without a row of its own uses its field's previous one.
int32_t ReferenceChromaRow(const Y4mFormat& format, int32_t row, bool perField) {
  if (format.chroma != ChromaLayout::k420) return row;
  const int32_t chromaHeight = (format.height + 1) / 2;
  if (!perField) return row / 2;
  const int32_t field = row % 2;
  int32_t fieldLine = row / 2;
  int32_t chromaRow = 2 * (fieldLine / 2) + field;
  while (chromaRow >= chromaHeight && chromaRow >= 2) chromaRow -= 2;
  return std::min(chromaRow, chromaHeight - 1);
}

int32_t ReferenceChromaColumn(const Y4mFormat& format, int32_t x) {
  switch (format.chroma) {
    case ChromaLayout::k444:
      return x;
    case ChromaLayout::k411:
      return x / 4;
    default:
      return x / 2;
  }
}

// floor((2·sum + n) / 2n): the mean rounded to nearest, halves up.
int32_t ReferenceRoundedMean(int64_t sum, int64_t count) {
  const int64_t numerator = 2 * sum + count;
  const int64_t denominator = 2 * count;
  int64_t quotient = numerator / denominator;
  if (numerator % denominator != 0 && numerator < 0) --quotient;
  return static_cast<int32_t>(quotient);
}

struct LayoutCase {
  ChromaLayout chroma;
  int32_t bitDepth;
  int32_t width;
  int32_t height;
};

std::string Describe(const LayoutCase& c, bool perField) {
  const char* names[] = {"420", "422", "444", "mono", "411"};
  return std::string(names[static_cast<int>(c.chroma)]) + " " + std::to_string(c.bitDepth) + "-bit " +
         std::to_string(c.width) + "x" + std::to_string(c.height) + (perField ? " per field" : " per frame");
}

// Sizes with odd widths, heights of the forms 4k, 4k + 1, 4k + 2, 4k + 3, and
// widths of more than one vector block; 4:1:1 with widths of each remainder
// modulo 4, rows shorter than one vector block (all scalar) and rows of
// several blocks with a scalar tail.
const LayoutCase kLayouts[] = {
    {ChromaLayout::k411, 8, 7, 3},    {ChromaLayout::k411, 8, 1, 2},   {ChromaLayout::k411, 8, 30, 4},
    {ChromaLayout::k411, 8, 75, 5},   {ChromaLayout::k411, 8, 720, 2}, {ChromaLayout::k411, 8, 97, 3},
    {ChromaLayout::k420, 8, 37, 10},  {ChromaLayout::k420, 8, 1, 1},   {ChromaLayout::k420, 8, 5, 2},
    {ChromaLayout::k420, 10, 18, 13}, {ChromaLayout::k420, 12, 40, 7}, {ChromaLayout::k420, 16, 9, 12},
    {ChromaLayout::k422, 8, 33, 6},   {ChromaLayout::k422, 10, 17, 5}, {ChromaLayout::k444, 8, 19, 4},
    {ChromaLayout::k444, 12, 24, 3},  {ChromaLayout::k444, 14, 11, 6}, {ChromaLayout::kMono, 8, 21, 5},
    {ChromaLayout::kMono, 16, 16, 2}, {ChromaLayout::k420, 9, 35, 14},
};

TEST(PixelConversion, AnchorCodesMapToTheHostScale) {
  for (int32_t bitDepth : {8, 9, 10, 12, 14, 16}) {
    const int32_t scale = 1 << (bitDepth - 8);
    SCOPED_TRACE(bitDepth);
    EXPECT_EQ(LumaCodeToHost(16 * scale, bitDepth), 0);
    EXPECT_EQ(LumaCodeToHost(235 * scale, bitDepth), 4096);
    EXPECT_EQ(ChromaCodeToHost(16 * scale, bitDepth), -2048);
    EXPECT_EQ(ChromaCodeToHost(128 * scale, bitDepth), 0);
    EXPECT_EQ(ChromaCodeToHost(240 * scale, bitDepth), 2048);
    EXPECT_EQ(HostToLumaCode(0, bitDepth), 16 * scale);
    EXPECT_EQ(HostToLumaCode(4096, bitDepth), 235 * scale);
    EXPECT_EQ(HostToChromaCode(-2048, bitDepth), 16 * scale);
    EXPECT_EQ(HostToChromaCode(2048, bitDepth), 240 * scale);
    // The way back clamps to the codes of the depth.
    EXPECT_EQ(HostToLumaCode(-32768, bitDepth), 0);
    EXPECT_EQ(HostToLumaCode(32767, bitDepth), (1 << bitDepth) - 1);
    EXPECT_EQ(HostToChromaCode(32767, bitDepth), (1 << bitDepth) - 1);
  }
  // Outside the nominal range values keep their distance: superwhite and
  // below-black at 8 bits, the extremes at 16 bits (round to nearest).
  EXPECT_EQ(LumaCodeToHost(255, 8), 4470);  // 239 × 4096 / 219 = 4470.0
  EXPECT_EQ(LumaCodeToHost(0, 8), -299);    // −16 × 4096 / 219 = −299.3
  EXPECT_EQ(LumaCodeToHost(1, 8), -281);    // −15 × 4096 / 219 = −280.5 rounds up
  EXPECT_EQ(LumaCodeToHost(65535, 16), 4489);
  EXPECT_EQ(ChromaCodeToHost(0, 8), -2341);  // −128 × 2048 / 112 = −2340.6
  EXPECT_EQ(ChromaCodeToHost(255, 8), 2322);
  EXPECT_EQ(HostToLumaCode(4470, 8), 255);
}

// Every sample of a random frame against the per-sample definitions, in both
// directions, for every layout, depth and chroma mode.
TEST(PixelConversion, FramesFollowThePerSampleDefinitions) {
  for (const LayoutCase& layout : kLayouts) {
    for (bool perField : {true, false}) {
      SCOPED_TRACE(Describe(layout, perField));
      const Y4mFormat format = Format(layout.chroma, layout.bitDepth, layout.width, layout.height);
      const ConversionPlan plan = MakeConversionPlan(format, perField);
      const PlaneGeometry chroma = ChromaPlaneGeometry(format);
      const size_t cbOffset = LumaPlaneBytes(format);
      const size_t crOffset = cbOffset + ChromaPlaneBytes(format);
      const bool mono = layout.chroma == ChromaLayout::kMono;

      // Planes to host: luma sample by sample, chroma replicated from its
      // plane sample.
      const std::vector<uint8_t> planes = RandomPlanes(format, 7u + static_cast<uint32_t>(layout.width));
      std::vector<PixelYC> pixels(static_cast<size_t>(layout.width) * layout.height);
      ConvertY4mToHost(plan, planes.data(), pixels.data());
      for (int32_t row = 0; row < layout.height; ++row) {
        for (int32_t x = 0; x < layout.width; ++x) {
          const PixelYC& pixel = pixels[static_cast<size_t>(row) * layout.width + x];
          const size_t lumaIndex = static_cast<size_t>(row) * layout.width + x;
          ASSERT_EQ(pixel.y, LumaCodeToHost(Load(planes, 0, lumaIndex, layout.bitDepth), layout.bitDepth));
          if (mono) {
            ASSERT_EQ(pixel.cb, 0);
            ASSERT_EQ(pixel.cr, 0);
            continue;
          }
          const size_t chromaIndex = static_cast<size_t>(ReferenceChromaRow(format, row, perField)) * chroma.width +
                                     ReferenceChromaColumn(format, x);
          ASSERT_EQ(pixel.cb, ChromaCodeToHost(Load(planes, cbOffset, chromaIndex, layout.bitDepth), layout.bitDepth))
              << "row " << row << " x " << x;
          ASSERT_EQ(pixel.cr, ChromaCodeToHost(Load(planes, crOffset, chromaIndex, layout.bitDepth), layout.bitDepth));
        }
      }

      // Host to planes from random host values over the whole 16-bit range:
      // luma pixel by pixel, chroma the code of the rounded mean of exactly
      // the pixels that the sample feeds.
      std::mt19937 random(99u + static_cast<uint32_t>(layout.height));
      std::uniform_int_distribution<int32_t> value(-32768, 32767);
      for (PixelYC& pixel : pixels) {
        pixel = {static_cast<int16_t>(value(random)), static_cast<int16_t>(value(random)),
                 static_cast<int16_t>(value(random))};
      }
      std::vector<uint8_t> back(Y4mFrameBytes(format));
      ConvertHostToY4m(plan, pixels.data(), back.data());
      for (size_t i = 0; i < pixels.size(); ++i) {
        ASSERT_EQ(Load(back, 0, i, layout.bitDepth), HostToLumaCode(pixels[i].y, layout.bitDepth)) << "pixel " << i;
      }
      if (mono) continue;
      for (int32_t chromaRow = 0; chromaRow < chroma.height; ++chromaRow) {
        for (int32_t column = 0; column < chroma.width; ++column) {
          int64_t cbSum = 0;
          int64_t crSum = 0;
          int64_t count = 0;
          for (int32_t row = 0; row < layout.height; ++row) {
            if (ReferenceChromaRow(format, row, perField) != chromaRow) continue;
            for (int32_t x = 0; x < layout.width; ++x) {
              if (ReferenceChromaColumn(format, x) != column) continue;
              cbSum += pixels[static_cast<size_t>(row) * layout.width + x].cb;
              crSum += pixels[static_cast<size_t>(row) * layout.width + x].cr;
              ++count;
            }
          }
          ASSERT_GT(count, 0);
          const size_t index = static_cast<size_t>(chromaRow) * chroma.width + column;
          ASSERT_EQ(Load(back, cbOffset, index, layout.bitDepth),
                    HostToChromaCode(ReferenceRoundedMean(cbSum, count), layout.bitDepth))
              << "chroma row " << chromaRow << " column " << column;
          ASSERT_EQ(Load(back, crOffset, index, layout.bitDepth),
                    HostToChromaCode(ReferenceRoundedMean(crSum, count), layout.bitDepth));
        }
      }
    }
  }
}

// The fast path of host to code (a vector high multiply up to 12 bits, a
// shift beyond) against the definition, for every 16-bit host value.
TEST(PixelConversion, EveryHostValueConvertsAsDefined) {
  for (int32_t bitDepth = 8; bitDepth <= 16; ++bitDepth) {
    SCOPED_TRACE(bitDepth);
    const Y4mFormat format = Format(ChromaLayout::k444, bitDepth, 256, 256);
    std::vector<PixelYC> pixels(65536);
    for (int32_t i = 0; i < 65536; ++i) {
      const int16_t v = static_cast<int16_t>(i - 32768);
      pixels[static_cast<size_t>(i)] = {v, v, static_cast<int16_t>(-v - 1)};
    }
    std::vector<uint8_t> planes(Y4mFrameBytes(format));
    ConvertHostToY4m(MakeConversionPlan(format, false), pixels.data(), planes.data());
    const size_t cbOffset = LumaPlaneBytes(format);
    const size_t crOffset = cbOffset + ChromaPlaneBytes(format);
    for (size_t i = 0; i < pixels.size(); ++i) {
      ASSERT_EQ(Load(planes, 0, i, bitDepth), HostToLumaCode(pixels[i].y, bitDepth)) << pixels[i].y;
      ASSERT_EQ(Load(planes, cbOffset, i, bitDepth), HostToChromaCode(pixels[i].cb, bitDepth)) << pixels[i].cb;
      ASSERT_EQ(Load(planes, crOffset, i, bitDepth), HostToChromaCode(pixels[i].cr, bitDepth)) << pixels[i].cr;
    }
  }
}

TEST(PixelConversion, RoundTripIsExactUpTo12Bits) {
  for (const LayoutCase& layout : kLayouts) {
    if (layout.bitDepth > 12) continue;
    for (bool perField : {true, false}) {
      SCOPED_TRACE(Describe(layout, perField));
      const Y4mFormat format = Format(layout.chroma, layout.bitDepth, layout.width, layout.height);
      const ConversionPlan plan = MakeConversionPlan(format, perField);
      const std::vector<uint8_t> planes = RandomPlanes(format, 3u + static_cast<uint32_t>(layout.height));
      std::vector<PixelYC> pixels(static_cast<size_t>(layout.width) * layout.height);
      std::vector<uint8_t> back(planes.size());
      ConvertY4mToHost(plan, planes.data(), pixels.data());
      ConvertHostToY4m(plan, pixels.data(), back.data());
      EXPECT_EQ(back, planes);
    }
  }
}

// At 14 and 16 bits a host step spans several codes: every code comes back
// within half a step (luma 219·2^(b−8)/4096, chroma 112·2^(b−8)/2048 codes).
TEST(PixelConversion, RoundTripLosesAtMostHalfAHostStepAt14And16Bits) {
  struct Case {
    int32_t bitDepth;
    int32_t maxLumaError;
    int32_t maxChromaError;
  };
  for (const Case& c : {Case{14, 2, 2}, Case{16, 7, 7}}) {
    SCOPED_TRACE(c.bitDepth);
    const int32_t codes = 1 << c.bitDepth;
    const Y4mFormat format = Format(ChromaLayout::k444, c.bitDepth, 256, codes / 256);
    std::vector<uint8_t> planes(Y4mFrameBytes(format));
    const size_t samples = static_cast<size_t>(codes);
    for (size_t i = 0; i < samples; ++i) {
      Store(&planes, i, static_cast<int32_t>(i), c.bitDepth);
      Store(&planes, samples + i, static_cast<int32_t>(i), c.bitDepth);
      Store(&planes, 2 * samples + i, static_cast<int32_t>(samples - 1 - i), c.bitDepth);
    }
    const ConversionPlan plan = MakeConversionPlan(format, false);
    std::vector<PixelYC> pixels(samples);
    std::vector<uint8_t> back(planes.size());
    ConvertY4mToHost(plan, planes.data(), pixels.data());
    ConvertHostToY4m(plan, pixels.data(), back.data());
    int32_t worstLuma = 0;
    int32_t worstChroma = 0;
    for (size_t i = 0; i < samples; ++i) {
      worstLuma = std::max(worstLuma, std::abs(Load(back, 0, i, c.bitDepth) - Load(planes, 0, i, c.bitDepth)));
      for (size_t plane = 1; plane <= 2; ++plane) {
        const size_t offset = plane * samples * 2;
        worstChroma =
            std::max(worstChroma, std::abs(Load(back, offset, i, c.bitDepth) - Load(planes, offset, i, c.bitDepth)));
      }
    }
    EXPECT_LE(worstLuma, c.maxLumaError);
    EXPECT_LE(worstChroma, c.maxChromaError);
    EXPECT_GT(worstLuma, 0);  // the loss is real: distinct codes share a host value
    EXPECT_GT(worstChroma, 0);
  }
}

// The siting itself, spelled out on a 4:2:0 frame of 8 rows (and of 6, where
// the last bottom-field line has no chroma row of its own): the chroma plane
// row each frame row receives.
TEST(PixelConversion, ChromaRowsServeFieldsOrFrames) {
  struct Case {
    int32_t height;
    bool perField;
    std::vector<int32_t> chromaRowOfFrameRow;
  };
  const Case cases[] = {{8, true, {0, 1, 0, 1, 2, 3, 2, 3}},
                        {8, false, {0, 0, 1, 1, 2, 2, 3, 3}},
                        {6, true, {0, 1, 0, 1, 2, 1}},
                        {2, true, {0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + (c.perField ? " per field" : " per frame"));
    const Y4mFormat format = Format(ChromaLayout::k420, 8, 2, c.height);
    std::vector<uint8_t> planes(Y4mFrameBytes(format), 16);
    const size_t cbOffset = LumaPlaneBytes(format);
    const int32_t chromaHeight = (c.height + 1) / 2;
    // Chroma row k holds code 100 + 10k, so the host value names the row.
    for (int32_t k = 0; k < chromaHeight; ++k) planes[cbOffset + static_cast<size_t>(k)] = 100 + 10 * k;
    std::vector<PixelYC> pixels(static_cast<size_t>(2 * c.height));
    ConvertY4mToHost(MakeConversionPlan(format, c.perField), planes.data(), pixels.data());
    for (int32_t row = 0; row < c.height; ++row) {
      EXPECT_EQ(pixels[static_cast<size_t>(2 * row)].cb, ChromaCodeToHost(100 + 10 * c.chromaRowOfFrameRow[row], 8))
          << "row " << row;
    }
  }
}

}  // namespace
