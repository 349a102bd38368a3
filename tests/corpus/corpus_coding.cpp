#include "tests/corpus/corpus_coding.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

namespace {

bool Run(const std::string& command, std::string* error) {
  if (std::system((command + " </dev/null").c_str()) == 0) return true;
  *error = "failed: " + command;
  return false;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

bool TenBit(const CorpusCase& c) { return c.bitDepth > 8; }

// The pixel format of the decoded clip: what the tool reads. NTSC DV keeps
// its 4:1:1 chroma, as ffmpeg decodes it into a Y4M pipe.
const char* DecodedPixelFormat(const CorpusCase& c) {
  if (c.chroma == ChromaLayout::k411) return "yuv411p";
  return TenBit(c) ? "yuv422p10le" : "yuv420p";
}

const char* SourceFilterName(CorpusSource source) {
  switch (source) {
    case CorpusSource::kTestsrc2:
      return "testsrc2";
    case CorpusSource::kSmpteBars:
      return "smptebars";
    case CorpusSource::kSmpteHdBars:
      return "smptehdbars";
    case CorpusSource::kYuvTestsrc:
      return "yuvtestsrc";
    case CorpusSource::kRendered:
      break;
  }
  return "";
}

std::string FrameRate(const CorpusCase& c) {
  return std::to_string(c.frameRateNumerator) + "/" + std::to_string(c.frameRateDenominator);
}

// One of ffmpeg's test sources, frame for frame; tagged interlaced through
// setfield where the case's tag says so (the pictures stay progressive).
bool GenerateSource(const CorpusCase& c, const std::string& path, std::string* error) {
  std::vector<std::string> filters;
  if (c.sourceStill) filters.push_back("loop=loop=-1:size=1:start=0");
  if (c.interlaceTag == 't' || c.interlaceTag == 'b') {
    filters.push_back(c.interlaceTag == 't' ? "setfield=tff" : "setfield=bff");
  }
  std::string chain;
  for (const std::string& filter : filters) chain += (chain.empty() ? "" : ",") + filter;
  std::ostringstream command;
  command << "ffmpeg -v error -y -f lavfi -i " << SourceFilterName(c.source) << "=size=" << c.width << "x" << c.height
          << ":rate=" << FrameRate(c) << " -frames:v " << c.frames << (chain.empty() ? "" : " -vf " + chain)
          << " -pix_fmt " << DecodedPixelFormat(c) << " -strict -1 -f yuv4mpegpipe " << Quoted(path);
  return Run(command.str(), error);
}

// The fixed corpus's coding: interlaced MPEG-2 at about 6 Mbit/s, decoded
// to 4:2:0 with the tag the decoder gives.
bool Mpeg2SixMegabits(const std::string& path, std::string* error) {
  const std::string coded = path + ".m2v";
  const bool ok =
      Run("ffmpeg -v error -y -i " + Quoted(path) +
              " -c:v mpeg2video -threads 1 -b:v 6M -maxrate 8M -bufsize 2M -flags +ildct+ilme -top 1 " + Quoted(coded),
          error) &&
      Run("ffmpeg -v error -y -i " + Quoted(coded) + " -f yuv4mpegpipe -pix_fmt yuv420p " + Quoted(path), error);
  std::filesystem::remove(coded);
  return ok;
}

bool EncodeAndDecode(const CorpusCase& c, const std::string& path, std::string* error) {
  const bool interlaced = !(c.codedAsFrames && c.timing == CorpusTiming::kProgressive);
  const bool topFirst = c.timing != CorpusTiming::kBottomFirst;
  std::ostringstream options;
  std::string coded = path + ".mkv";
  switch (c.codec) {
    case CorpusCodec::kMpeg2:
      options << "-c:v mpeg2video -b:v " << c.codecQuality << "M -maxrate " << 1.5 * c.codecQuality << "M -bufsize "
              << c.codecQuality << "M -pix_fmt " << (TenBit(c) ? "yuv422p" : "yuv420p");
      if (interlaced) options << " -flags +ildct+ilme -top " << (topFirst ? 1 : 0);
      break;
    case CorpusCodec::kH264:
      options << "-c:v libx264 -preset veryfast -crf " << c.codecQuality << " -pix_fmt "
              << (TenBit(c) ? "yuv422p10le" : "yuv420p");
      if (interlaced) options << " -flags +ildct+ilme -x264-params " << (topFirst ? "tff=1" : "bff=1");
      break;
    case CorpusCodec::kDv:
      // DV is bottom field first by definition; NTSC DV samples chroma 4:1:1.
      options << "-c:v dvvideo -pix_fmt " << (c.height == 480 ? "yuv411p" : "yuv420p") << " -f dv";
      coded = path + ".dv";
      break;
    case CorpusCodec::kNone:
      return true;
  }
  // One encoding thread: the encoders cut the picture (MPEG-2 slices) or
  // plan the frames (x264) by their thread count, so that with the
  // machine's count the same case would code differently on another
  // machine.
  const bool ok =
      Run("ffmpeg -v error -y -i " + Quoted(path) + " " + options.str() + " -threads 1 " + Quoted(coded), error) &&
      Run("ffmpeg -v error -y -i " + Quoted(coded) + " -pix_fmt " + DecodedPixelFormat(c) +
              " -strict -1 -f yuv4mpegpipe " + Quoted(path),
          error);
  std::filesystem::remove(coded);
  return ok;
}

}  // namespace

bool SetY4mInterlaceTag(const std::string& path, char tag, std::string* error) {
  std::FILE* input = std::fopen(path.c_str(), "rb");
  if (input == nullptr) {
    *error = "cannot open " + path;
    return false;
  }
  std::string header;
  for (int ch = std::fgetc(input); ch != EOF && ch != '\n'; ch = std::fgetc(input)) header += static_cast<char>(ch);
  std::istringstream tokens(header);
  std::string token, rewritten;
  while (tokens >> token) {
    if (token[0] == 'I') continue;
    rewritten += (rewritten.empty() ? "" : " ") + token;
    if (token[0] == 'F' && tag != 0) rewritten += std::string(" I") + tag;
  }
  if (rewritten == header) {
    std::fclose(input);
    return true;
  }
  const std::string temporary = path + ".tag";
  std::FILE* output = std::fopen(temporary.c_str(), "wb");
  bool ok = output != nullptr && std::fputs((rewritten + "\n").c_str(), output) >= 0;
  std::vector<char> buffer(1 << 20);
  while (ok) {
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), input);
    if (got == 0) break;
    ok = std::fwrite(buffer.data(), 1, got, output) == got;
  }
  std::fclose(input);
  if (output != nullptr && std::fclose(output) != 0) ok = false;
  if (!ok) {
    *error = "cannot rewrite the header of " + path;
    std::filesystem::remove(temporary);
    return false;
  }
  std::filesystem::rename(temporary, path);
  return true;
}

bool MakeCorpusClipFile(const CorpusCase& c, const std::string& path, std::string* error) {
  // Named by the process, so that draws sharing a cache never write one file
  // together; the rename makes the clip appear whole, once.
  const std::string partial = path + ".partial-" + std::to_string(getpid()) + ".y4m";
  bool ok = false;
  if (c.source != CorpusSource::kRendered) {
    ok = GenerateSource(c, partial, error);
  } else {
    ok = WriteCorpusClip(c, partial, error);
    if (ok && c.lossy) ok = Mpeg2SixMegabits(partial, error);
    if (ok && c.codec != CorpusCodec::kNone) ok = EncodeAndDecode(c, partial, error);
  }
  // ffmpeg writes the field order it was given or decoded; the case decides.
  if (ok && (c.source != CorpusSource::kRendered || c.codec != CorpusCodec::kNone)) {
    ok = SetY4mInterlaceTag(partial, c.interlaceTag, error);
  }
  if (!ok) {
    std::filesystem::remove(partial);
    return false;
  }
  std::error_code renamed;
  std::filesystem::rename(partial, path, renamed);
  if (renamed) {
    *error = "cannot rename " + partial + ": " + renamed.message();
    std::filesystem::remove(partial, renamed);
    return false;
  }
  return true;
}
