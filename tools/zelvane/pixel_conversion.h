// Conversion between Y4M planes and the host's pixel format (PixelYC: three
// signed 16-bit values per pixel).
//
// Luma is limited range: black 16·2^(b−8) maps to 0 and white 235·2^(b−8) to
// 4096. Chroma maps 128·2^(b−8) to 0 and 16·2^(b−8), 240·2^(b−8) to −2048,
// +2048. Both directions round to nearest (halves up); the way back clamps to
// the codes of the bit depth. Codes outside the nominal range keep their
// distance from it in the host format (a superwhite stays above 4096).
//
// For 8 to 12 bits a host value step is no larger than a code step, so a frame
// converted to the host format and back is unchanged. At 14 bits three or four
// and at 16 bits thirteen or fourteen neighbouring codes share a host value:
// the host format holds about 12 bits over the nominal range.
//
// Subsampled chroma is upsampled by replication and downsampled by the rounded
// mean of exactly the samples that the replication fed, so the two are
// inverse. A chroma sample serves two neighbouring pixels of a row (4:2:0,
// 4:2:2) or four (4:1:1); the last one of a row whose width is not a multiple
// of that serves the pixels left over. 4:2:2 and 4:1:1 chroma rows serve
// their own frame row, so fields never share chroma. For 4:2:0 a chroma row covers two rows of one field when chroma is
// subsampled per field (chroma rows 0, 1, 2, 3 serve frame rows 0+2, 1+3,
// 4+6, 5+7, ...), or two neighbouring frame rows when it is subsampled per
// frame. Where the plane, whose height is rounded up, has no row for the last
// line of a field, that line shares the nearest chroma row of its own field.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_interface.h"
#include "tools/zelvane/pixel_kernels.h"
#include "tools/zelvane/y4m_stream.h"

// One sample code to the host scale and back, at a bit depth of 8 to 16.
int16_t LumaCodeToHost(int32_t code, int32_t bitDepth);
int16_t ChromaCodeToHost(int32_t code, int32_t bitDepth);
uint16_t HostToLumaCode(int32_t value, int32_t bitDepth);
uint16_t HostToChromaCode(int32_t value, int32_t bitDepth);

// The frame rows that one chroma row of a 4:2:0 plane serves.
struct ChromaRowSources {
  int32_t rows[3] = {};
  int32_t count = 0;
};

// Everything needed to convert frames of one format; built once per stream.
struct ConversionPlan {
  Y4mFormat format;
  bool chromaPerField = true;
  // Sample code to host value, indexed by the stored sample (codes above the
  // bit depth's maximum convert as the maximum).
  std::vector<int16_t> lumaToHost;
  std::vector<int16_t> chromaToHost;
  // For 8-bit codes, the same maps as a vector multiply where it is exact.
  LinearCodeMap lumaLinear{};
  LinearCodeMap chromaLinear{};
  // For every frame row, the chroma plane row that serves it.
  std::vector<int32_t> chromaRowOfFrameRow;
  // For every chroma plane row, the frame rows it serves.
  std::vector<ChromaRowSources> frameRowsOfChromaRow;
};

ConversionPlan MakeConversionPlan(const Y4mFormat& format, bool chromaPerField);

// `planes` holds Y4mFrameBytes(format) bytes; `pixels` holds width × height
// pixels, row r starting at r × width.
void ConvertY4mToHost(const ConversionPlan& plan, const uint8_t* planes, PixelYC* pixels);
void ConvertHostToY4m(const ConversionPlan& plan, const PixelYC* pixels, uint8_t* planes);
