// libFuzzer target: arbitrary bytes as a Y4M stream through the reader, and
// every frame it accepts through the conversion to host pixels and back.
// Checks, beyond the sanitizers: the reader either accepts exactly the frame
// size or reports an error, and up to 12 bits a frame whose samples are all
// valid codes comes back byte for byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/zelvane/pixel_conversion.h"
#include "tools/zelvane/y4m_stream.h"

namespace {

bool SamplesAreValidCodes(const Y4mFormat& format, const std::vector<uint8_t>& data) {
  if (format.bitDepth == 8) return true;
  const uint32_t maxCode = (1u << format.bitDepth) - 1;
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    if (static_cast<uint32_t>(data[i] | (data[i + 1] << 8)) > maxCode) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  std::FILE* input = fmemopen(const_cast<uint8_t*>(bytes), size, "rb");
  if (input == nullptr) return 0;
  Y4mHeader header;
  std::string error;
  if (ReadY4mHeader(input, &header, &error)) {
    Y4mFrame frame;
    std::vector<PixelYC> pixels;
    std::vector<uint8_t> back;
    for (int64_t index = 0; index < 8; ++index) {
      const FrameReadResult read = ReadY4mFrame(input, header, index, &frame, &error);
      if (read != FrameReadResult::kFrame) {
        if (read == FrameReadResult::kError && error.empty()) std::abort();
        break;
      }
      if (frame.data.size() != Y4mFrameBytes(header.format)) std::abort();
      // Host pixels only for frames that arrived whole, so their size is
      // bounded by the input's.
      pixels.resize(static_cast<size_t>(header.format.width) * static_cast<size_t>(header.format.height));
      back.resize(frame.data.size());
      for (bool perField : {true, false}) {
        const ConversionPlan plan = MakeConversionPlan(header.format, perField);
        ConvertY4mToHost(plan, frame.data.data(), pixels.data());
        ConvertHostToY4m(plan, pixels.data(), back.data());
        if (header.format.bitDepth <= 12 && SamplesAreValidCodes(header.format, frame.data) && back != frame.data) {
          std::abort();
        }
      }
    }
  } else if (error.empty()) {
    std::abort();
  }
  std::fclose(input);
  return 0;
}
