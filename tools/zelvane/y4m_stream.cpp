/*
 * Reads and writes YUV4MPEG2 streams: it parses the header's tag line, reads frames into a
 * reusable buffer, and writes headers and frames back from the tag and parameter text as it was
 * read. Opening an input reads the header and then, for a regular file, checks that the frames sit
 * at fixed offsets, so frames can be fetched by number and the input rewound. Y4mInput holds the
 * state these calls share: the file, header, next frame number, seekability, data start, frame
 * count and any cut last frame. ReadNextY4mFrame reads in sequence, while ReadY4mFrameAt seeks by
 * arithmetic and needs an indexed input. Failures fill an error string, with specific messages for
 * CR LF line ends and for ffmpeg's short-chroma layout.
 */
#include "tools/zelvane/y4m_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "tools/zelvane/platform/native_files.h"

namespace {

constexpr char kMagic[] = "YUV4MPEG2";
// sizeof counts the terminating NUL, so each length drops one: 9 bytes for the magic and 5 for the
// marker.
constexpr size_t kMagicLength = sizeof(kMagic) - 1;
constexpr char kFrameMarker[] = "FRAME";
constexpr size_t kFrameMarkerLength = sizeof(kFrameMarker) - 1;
// "FRAME\n": a frame line without parameters.
constexpr size_t kBareFrameLineLength = kFrameMarkerLength + 1;
// The first allocation for a frame whose buffer has to grow; later ones double.
constexpr size_t kFirstFrameChunk = size_t{1} << 20;

// A whole number of at most nine digits, no sign, nothing else.
bool ParseWholeNumber(std::string_view text, int64_t* value) {
  // Nine digits keep the value below 10^9, so the int64 sum cannot overflow and callers may narrow
  // to int32 after their range checks. Empty text fails, so a bare "W" or "F" tag is rejected.
  if (text.empty() || text.size() > 9) return false;
  int64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  *value = result;
  return true;
}

// Only the first colon splits, so "1:2:3" puts "2:3" in the denominator, which fails the digit
// check. With allowZero, "0:0" (unknown) and "4:3" pass but "0:1" fails. Without it, "30000:1001"
// passes and "0:1" fails.
bool ParseRatio(std::string_view text, bool allowZero) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  int64_t numerator = 0;
  int64_t denominator = 0;
  if (!ParseWholeNumber(text.substr(0, colon), &numerator)) return false;
  if (!ParseWholeNumber(text.substr(colon + 1), &denominator)) return false;
  if (allowZero) return (numerator == 0) == (denominator == 0);
  return numerator > 0 && denominator > 0;
}

// "p10" style suffixes and "mono12": a depth of 9 to 16.
bool ParseDepthSuffix(std::string_view text, int32_t* bitDepth) {
  int64_t depth = 0;
  // Short-circuiting guarantees the text is non-empty before text[0] is read. That check rejects
  // leading zeros such as "010".
  if (!ParseWholeNumber(text, &depth) || text[0] == '0' || depth < 9 || depth > 16) return false;
  *bitDepth = static_cast<int32_t>(depth);
  return true;
}

bool ParseColourSpace(std::string_view text, Y4mFormat* format) {
  // The 8-bit 4:2:0 variants are not told apart here: all of them give k420.
  if (text == "420jpeg" || text == "420paldv" || text == "420mpeg2" || text == "420") {
    format->chroma = ChromaLayout::k420;
    format->bitDepth = 8;
    return true;
  }
  // 4:1:1 is only accepted at 8 bits. "411p10" matches no family below and fails.
  if (text == "411") {
    format->chroma = ChromaLayout::k411;
    format->bitDepth = 8;
    return true;
  }
  struct Family {
    std::string_view prefix;
    ChromaLayout layout;
  };
  constexpr Family kFamilies[] = {{"420", ChromaLayout::k420},
                                  {"422", ChromaLayout::k422},
                                  {"444", ChromaLayout::k444},
                                  {"mono", ChromaLayout::kMono}};
  for (const Family& family : kFamilies) {
    // The first family whose prefix matches decides the outcome. For example, "444alpha" matches
    // "444" and then fails on 'a' rather than trying further families.
    if (text.substr(0, family.prefix.size()) != family.prefix) continue;
    std::string_view rest = text.substr(family.prefix.size());
    if (rest.empty()) {
      format->chroma = family.layout;
      format->bitDepth = 8;
      return true;
    }
    // Mono puts the depth straight after the name ("mono12"). The others need a 'p' ("422p10"
    // gives k422 at 10 bits), so "monop10" fails.
    if (family.layout != ChromaLayout::kMono) {
      if (rest[0] != 'p') return false;
      rest.remove_prefix(1);
    }
    // The depth is written only on success, so a failed suffix leaves the earlier bitDepth alone.
    if (!ParseDepthSuffix(rest, &format->bitDepth)) return false;
    format->chroma = family.layout;
    return true;
  }
  return false;
}

// Shows up to a few bytes of unexpected input in a message.
std::string Printable(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    // The quote is escaped because messages wrap this text in single quotes. A CR shows as "\x0d",
    // and the 8-byte buffer fits those four characters plus the NUL.
    if (c >= 0x20 && c < 0x7f && c != '\'') {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      text += escaped;
    }
  }
  return text;
}

constexpr char kNotY4mMessage[] = "the input is not a Y4M stream: it does not start with 'YUV4MPEG2 '";

constexpr char kCarriageReturnAdvice[] =
    "Y4M lines end in a bare LF; the stream was probably copied with a text-mode (Windows) line-end conversion: "
    "copy it in binary mode";

// ffmpeg (5.1 at least) writes Y4M above 8 bits with an odd width with every
// subsampled chroma row one byte short, so each frame is this many bytes
// shorter than the format says. 0 for formats without the fault.
size_t ShortChromaDeficit(const Y4mFormat& format) {
  const bool subsampled = format.chroma == ChromaLayout::k420 || format.chroma == ChromaLayout::k422;
  if (!subsampled || format.bitDepth <= 8 || format.width % 2 == 0) return 0;
  // Each of the two chroma planes loses one byte per row. For example, 4:2:0 at 10 bits and
  // 1921x1080 has 540 chroma rows, so each frame is 1080 bytes short.
  return 2 * static_cast<size_t>(ChromaPlaneGeometry(format).height);
}

std::string ShortChromaMessage(const std::string& which, const Y4mFormat& format) {
  return which + ": the stream looks like ffmpeg's Y4M for an odd width (" + std::to_string(format.width) +
         ") above 8 bits, whose chroma rows are one byte short; neither zelvane nor ffmpeg can read it back. Give "
         "the video an even width before writing Y4M (ffmpeg -vf crop=iw-1:ih or pad=iw+1:ih)";
}

std::string ReadErrorMessage() { return std::string("cannot read the input: ") + std::strerror(errno); }

std::string WriteErrorMessage() { return std::string("cannot write the output: ") + std::strerror(errno); }

// Reads up to the newline (not stored). Fails on end of input or overlong lines.
bool ReadLine(std::FILE* input, std::string* line, bool* endedEarly) {
  // endedEarly is also set on a read error, so callers check ferror first. An overlong line
  // returns false with endedEarly clear, and the byte that would exceed the limit has already been
  // consumed.
  line->clear();
  *endedEarly = false;
  for (;;) {
    const int c = std::getc(input);
    if (c == EOF) {
      *endedEarly = true;
      return false;
    }
    if (c == '\n') return true;
    if (line->size() >= kMaxY4mLineLength) return false;
    line->push_back(static_cast<char>(c));
  }
}

}  // namespace

// Odd sizes round up. A width of 1921 gives 961 chroma columns in 4:2:0 and 481 in 4:1:1. Mono
// gives 0x0, which makes the chroma byte counts zero and leaves a frame as luma only.
PlaneGeometry ChromaPlaneGeometry(const Y4mFormat& format) {
  switch (format.chroma) {
    case ChromaLayout::k420:
      return {(format.width + 1) / 2, (format.height + 1) / 2};
    case ChromaLayout::k422:
      return {(format.width + 1) / 2, format.height};
    case ChromaLayout::k444:
      return {format.width, format.height};
    case ChromaLayout::k411:
      return {(format.width + 3) / 4, format.height};
    case ChromaLayout::kMono:
      break;
  }
  return {0, 0};
}

// Every depth from 9 to 16 is stored in two bytes per sample.
int32_t BytesPerSample(const Y4mFormat& format) { return format.bitDepth > 8 ? 2 : 1; }

size_t LumaPlaneBytes(const Y4mFormat& format) {
  return static_cast<size_t>(format.width) * static_cast<size_t>(format.height) *
         static_cast<size_t>(BytesPerSample(format));
}

size_t ChromaPlaneBytes(const Y4mFormat& format) {
  const PlaneGeometry chroma = ChromaPlaneGeometry(format);
  return static_cast<size_t>(chroma.width) * static_cast<size_t>(chroma.height) *
         static_cast<size_t>(BytesPerSample(format));
}

// Example: 1920x1080 4:2:0 at 8 bits is 2073600 + 2 * 518400 = 3110400 bytes.
size_t Y4mFrameBytes(const Y4mFormat& format) { return LumaPlaneBytes(format) + 2 * ChromaPlaneBytes(format); }

std::string FrameCountText(int64_t frames) { return std::to_string(frames) + (frames == 1 ? " frame" : " frames"); }

const char* SupportedColourSpaces() {
  return "420jpeg, 420paldv, 420mpeg2, 420, 422, 444, 411, mono (8-bit) and 420pN, 422pN, 444pN, monoN "
         "(N = 9 to 16 bits)";
}

// Builds the -pix_fmt suggestion for an unsupported C value. A value that matches no prefix keeps
// the empty prefix and falls back to yuv444p.
std::string NearestPixelFormat(const std::string& colourSpace) {
  struct Family {
    std::string_view prefix;
    std::string_view pixelFormat;  // the 8-bit name; deeper ones append the depth and "le"
    bool mono;
  };
  // Longer prefixes first: "444alpha" before "444".
  constexpr Family kFamilies[] = {{"444alpha", "yuv444p", false}, {"420", "yuv420p", false},
                                  {"422", "yuv422p", false},      {"444", "yuv444p", false},
                                  {"411", "yuv411p", false},      {"410", "yuv420p", false},
                                  {"440", "yuv444p", false},      {"mono", "gray", true}};
  std::string_view text = colourSpace;
  Family family{"", "yuv444p", false};
  for (const Family& candidate : kFamilies) {
    if (text.substr(0, candidate.prefix.size()) == candidate.prefix) {
      family = candidate;
      break;
    }
  }
  text.remove_prefix(family.prefix.size());
  if (!text.empty() && text[0] == 'p') text.remove_prefix(1);
  // The depth the value names, if any ("p10", "12", "p32f"); 8 otherwise.
  int32_t depth = 0;
  // The loop stops once the depth passes 16, so a long digit run cannot overflow. "p32f" gives 32,
  // "12" gives 12, and no digits gives 0.
  for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9' && depth <= 16; ++i) {
    depth = 10 * depth + (text[i] - '0');
  }
  // No digits, or a depth of 8 or less, gives the plain 8-bit name.
  if (depth <= 8) return std::string(family.pixelFormat);
  // Deeper 4:1:1 is suggested as yuv422p.
  if (family.pixelFormat == "yuv411p") family.pixelFormat = "yuv422p";
  // The depths ffmpeg's Y4M writer has, rounded up so that nothing is lost:
  // 9, 10, 12, 14 and 16 bits, but no 14-bit mono.
  int32_t written = 16;
  // The loop picks the smallest listed depth that is not below the named one. Depth 11 gives 12,
  // mono 13 skips 14 and gives 16, and 32 gives 16. The result reads, for example, "yuv420p12le
  // -strict -1".
  for (int32_t candidate : {9, 10, 12, 14}) {
    if (candidate >= depth && !(family.mono && candidate == 14)) {
      written = candidate;
      break;
    }
  }
  return std::string(family.pixelFormat) + std::to_string(written) + "le -strict -1";
}

// tagText is kept verbatim, including its leading space, so the output header repeats tags this
// parser skips. seen is indexed by letters from "WHFIACX", all below 128.
bool ParseY4mTagText(const std::string& tagText, Y4mHeader* header, std::string* error) {
  Y4mHeader parsed;
  parsed.tagText = tagText;
  bool seen[128] = {};
  std::string_view rest = tagText;
  while (!rest.empty()) {
    const size_t space = rest.find(' ');
    const std::string_view tag = rest.substr(0, space);
    // With no further space, rest becomes empty and the loop ends after this tag. Double spaces
    // yield empty tags, which the next line skips.
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    if (tag.empty()) continue;
    const char letter = tag[0];
    const std::string_view value = tag.substr(1);
    const std::string quoted = "header tag '" + Printable(tag) + "'";
    // Tags of later versions or other writers are kept, unread, in the
    // header that the output repeats.
    if (std::string_view("WHFIACX").find(letter) == std::string_view::npos) continue;
    // Only X may repeat. Unknown letters were skipped above, so they may repeat as well.
    if (letter != 'X') {
      if (seen[static_cast<unsigned char>(letter)]) {
        *error = quoted + ": the " + std::string(1, letter) + " tag appears twice";
        return false;
      }
      seen[static_cast<unsigned char>(letter)] = true;
    }
    switch (letter) {
      case 'W':
      case 'H': {
        int64_t size = 0;
        // For example, "W0" and "W-5" fail, and "W1920" passes.
        if (!ParseWholeNumber(value, &size) || size < 1 || size > kMaxY4mDimension) {
          *error = quoted + ": the " + (letter == 'W' ? "width" : "height") + " must be a whole number from 1 to " +
                   std::to_string(kMaxY4mDimension);
          return false;
        }
        (letter == 'W' ? parsed.format.width : parsed.format.height) = static_cast<int32_t>(size);
        break;
      }
      case 'F':
        if (!ParseRatio(value, false)) {
          *error = quoted + ": the frame rate must be N:D with positive whole numbers";
          return false;
        }
        // F and A are only checked: their values stay in tagText and are not stored in the format.
        break;
      case 'A':
        if (!ParseRatio(value, true)) {
          *error = quoted + ": the pixel aspect must be N:D with whole numbers (0:0 if unknown)";
          return false;
        }
        break;
      case 'I':
        if (value.size() != 1 || std::string_view("ptbm?").find(value[0]) == std::string_view::npos) {
          *error = quoted + ": the interlacing must be one of Ip, It, Ib, Im, I?";
          return false;
        }
        parsed.interlace = value[0];
        break;
      case 'C':
        if (!ParseColourSpace(value, &parsed.format)) {
          *error = quoted + ": colour space '" + Printable(value) +
                   "' is not supported; convert with ffmpeg -pix_fmt " + NearestPixelFormat(std::string(value)) +
                   " (supported are " + SupportedColourSpaces() + ")";
          return false;
        }
        break;
      default:  // X: application data, passed through
        break;
    }
  }
  // W, H and F are required. Without a C tag, the format keeps the Y4mHeader defaults for chroma
  // and depth.
  const struct {
    char letter;
    const char* meaning;
  } kRequired[] = {{'W', "width"}, {'H', "height"}, {'F', "frame rate"}};
  for (const auto& required : kRequired) {
    if (!seen[static_cast<unsigned char>(required.letter)]) {
      *error = std::string("the header has no ") + required.letter + " tag (" + required.meaning + ")";
      return false;
    }
  }
  *header = std::move(parsed);
  return true;
}

bool ReadY4mHeader(std::FILE* input, Y4mHeader* header, std::string* error) {
  char magic[kMagicLength + 1] = {};
  // The magic and one more byte are read, and that byte decides the rest. A space means tags
  // follow. A newline means empty tag text, which then fails for lacking a W tag.
  const size_t got = std::fread(magic, 1, kMagicLength + 1, input);
  if (got == 0) {
    *error = std::ferror(input) ? ReadErrorMessage() : "the input is empty: no Y4M header";
    return false;
  }
  // Fewer than 10 bytes, a different magic or another separator all count as not Y4M.
  if (got < kMagicLength + 1 || std::memcmp(magic, kMagic, kMagicLength) != 0 ||
      (magic[kMagicLength] != ' ' && magic[kMagicLength] != '\n')) {
    *error = kNotY4mMessage;
    return false;
  }
  std::string line;
  if (magic[kMagicLength] == ' ') {
    bool endedEarly = false;
    if (!ReadLine(input, &line, &endedEarly)) {
      if (std::ferror(input)) {
        *error = ReadErrorMessage();
      } else {
        *error = endedEarly ? "the header line has no terminating newline"
                            : "the header line is longer than " + std::to_string(kMaxY4mLineLength) + " bytes";
      }
      return false;
    }
    // The space consumed with the magic is restored, so tagText starts with it and WriteY4mHeader
    // can write the magic and tagText back to back.
    line.insert(line.begin(), ' ');
  }
  // When the magic ended in '\n' the line is empty and this check is skipped.
  if (!line.empty() && line.back() == '\r') {
    *error =
        std::string("the header line ends in CR LF (a carriage return before the newline); ") + kCarriageReturnAdvice;
    return false;
  }
  return ParseY4mTagText(line, header, error);
}

// cut is filled only when the input ends inside a frame, with the number of bytes still missing.
// Read errors and malformed data leave it alone. frame->data is reused across calls and only grows
// while reading.
FrameReadResult ReadY4mFrame(std::FILE* input, const Y4mHeader& header, int64_t frameNumber, Y4mFrame* frame,
                             std::string* error, Y4mCutFrame* cut) {
  const std::string which = "frame " + std::to_string(frameNumber);
  const size_t need = Y4mFrameBytes(header.format);
  const auto cutShort = [&](size_t missing) {
    if (cut != nullptr) *cut = Y4mCutFrame{true, frameNumber, static_cast<int64_t>(missing)};
  };
  char marker[kFrameMarkerLength + 1] = {};
  const size_t got = std::fread(marker, 1, kFrameMarkerLength + 1, input);
  // Nothing at all between frames is the one clean end of a stream.
  if (got == 0) {
    if (std::ferror(input)) {
      *error = ReadErrorMessage();
      return FrameReadResult::kError;
    }
    return FrameReadResult::kEndOfStream;
  }
  // A partial read that hit an error is reported as an error, not as a truncated marker.
  if (std::ferror(input)) {
    *error = ReadErrorMessage();
    return FrameReadResult::kError;
  }
  if (got < kFrameMarkerLength + 1 || std::memcmp(marker, kFrameMarker, kFrameMarkerLength) != 0 ||
      (marker[kFrameMarkerLength] != ' ' && marker[kFrameMarkerLength] != '\n')) {
    // A truncated "FRAME" prefix counts the missing bytes as if the line were bare. For example,
    // "FRA" followed by nothing is 6 - 3 + need bytes short.
    if (got < kFrameMarkerLength + 1 && std::memcmp(marker, kFrameMarker, got) == 0) {
      *error = "the input ends inside the FRAME marker of " + which;
      cutShort(kBareFrameLineLength - got + need);
    } else if (got == kFrameMarkerLength + 1 && std::memcmp(marker, kFrameMarker, kFrameMarkerLength) == 0 &&
               marker[kFrameMarkerLength] == '\r') {
      *error =
          which + ": the FRAME line ends in CR LF (a carriage return before the newline); " + kCarriageReturnAdvice;
    } else {
      *error = which + ": expected a FRAME marker, found '" + Printable(std::string_view(marker, got)) + "'";
    }
    return FrameReadResult::kError;
  }
  frame->parameters.clear();
  if (marker[kFrameMarkerLength] == ' ') {
    bool endedEarly = false;
    if (!ReadLine(input, &frame->parameters, &endedEarly)) {
      if (std::ferror(input)) {
        *error = ReadErrorMessage();
      } else {
        *error = endedEarly ? "the input ends inside the FRAME line of " + which
                            : which + ": the FRAME line is longer than " + std::to_string(kMaxY4mLineLength) + " bytes";
        // The missing count covers the frame data and the newline. The unread parameter bytes are
        // unknown and not counted.
        if (endedEarly) cutShort(need + 1);
      }
      return FrameReadResult::kError;
    }
    // The space is restored so that WriteY4mFrame reproduces the line. Empty parameters stand for
    // a bare "FRAME\n".
    frame->parameters.insert(frame->parameters.begin(), ' ');
    if (frame->parameters.back() == '\r') {
      *error =
          which + ": the FRAME line ends in CR LF (a carriage return before the newline); " + kCarriageReturnAdvice;
      return FrameReadResult::kError;
    }
  }

  size_t have = 0;
  while (have < need) {
    // The buffer grows with the data that arrives, so a header that claims huge frames costs
    // memory only as bytes are read. With need 3110400 and an empty buffer, the limits are
    // 1048576, 2097152 and then 3110400. A buffer already large enough is filled in one fread.
    const size_t limit = std::min(need, std::max({frame->data.size(), have * 2, kFirstFrameChunk}));
    if (frame->data.size() < limit) frame->data.resize(limit);
    const size_t wanted = limit - have;
    const size_t read = std::fread(frame->data.data() + have, 1, wanted, input);
    have += read;
    // A short read means end of input or an error, and this loop ends on either.
    if (read < wanted) break;
  }
  const size_t deficit = ShortChromaDeficit(header.format);
  if (have < need) {
    if (std::ferror(input)) {
      *error = ReadErrorMessage();
    } else if (deficit != 0 && need - have == deficit) {
      *error = ShortChromaMessage(which, header.format);
    } else {
      *error = "the input ends inside " + which + ": " + std::to_string(need - have) + " of its " +
               std::to_string(need) + " bytes are missing";
      cutShort(need - have);
    }
    return FrameReadResult::kError;
  }
  // The buffer may be larger from an earlier, bigger frame. Trimming it here makes data.size() the
  // exact frame size.
  frame->data.resize(need);
  // The short-chroma fault shows as the next FRAME marker exactly `deficit`
  // bytes before the end of the frame as the format sizes it.
  if (deficit != 0 && deficit >= kFrameMarkerLength + 1 &&
      std::memcmp(frame->data.data() + need - deficit, kFrameMarker, kFrameMarkerLength) == 0 &&
      (frame->data[need - deficit + kFrameMarkerLength] == ' ' ||
       frame->data[need - deficit + kFrameMarkerLength] == '\n')) {
    *error = ShortChromaMessage(which, header.format);
    return FrameReadResult::kError;
  }
  return FrameReadResult::kFrame;
}

// tagText is either empty or starts with a space, so the magic, tagText and LF rebuild the header
// line.
bool WriteY4mHeader(std::FILE* output, const Y4mHeader& header, std::string* error) {
  if (std::fwrite(kMagic, 1, kMagicLength, output) != kMagicLength ||
      std::fwrite(header.tagText.data(), 1, header.tagText.size(), output) != header.tagText.size() ||
      std::fputc('\n', output) == EOF) {
    *error = WriteErrorMessage();
    return false;
  }
  return true;
}

bool WriteY4mFrame(std::FILE* output, const Y4mFrame& frame, std::string* error) {
  if (std::fwrite(kFrameMarker, 1, kFrameMarkerLength, output) != kFrameMarkerLength ||
      std::fwrite(frame.parameters.data(), 1, frame.parameters.size(), output) != frame.parameters.size() ||
      std::fputc('\n', output) == EOF ||
      std::fwrite(frame.data.data(), 1, frame.data.size(), output) != frame.data.size()) {
    *error = WriteErrorMessage();
    return false;
  }
  return true;
}

namespace {

bool SeekTo(std::FILE* file, int64_t offset) { return SeekNativeFile(file, offset, SEEK_SET); }

// Whether the bytes at `offset` are a bare FRAME line.
bool BareFrameLineAt(std::FILE* file, int64_t offset) {
  char line[kBareFrameLineLength];
  return SeekTo(file, offset) && std::fread(line, 1, sizeof line, file) == sizeof line &&
         std::memcmp(line, kFrameMarker, kFrameMarkerLength) == 0 && line[kFrameMarkerLength] == '\n';
}

// Seekability, frame count and cut last frame of an input whose header has
// just been read. Pipes and terminals are left untouched: nothing may be read
// from them ahead.
void IndexY4mInput(Y4mInput* input) {
  std::FILE* file = input->file;
  if (!IsRegularNativeFile(file)) return;
  const int64_t start = TellNativeFile(file);
  // The file size comes from seeking to the end. Pipes and terminals never get here.
  if (start < 0 || !SeekNativeFile(file, 0, SEEK_END)) return;
  const int64_t end = TellNativeFile(file);
  // The input is seekable only if it can return to just after the header.
  input->seekable = SeekTo(file, start);
  if (!input->seekable) return;
  input->dataStart = start;
  // The offset arithmetic assumes every frame line is a bare "FRAME\n".
  const int64_t frameBytes = static_cast<int64_t>(Y4mFrameBytes(input->header.format) + kBareFrameLineLength);
  const int64_t dataBytes = std::max<int64_t>(end - start, 0);
  // framesBySize is set even when the layout checks below fail.
  input->framesBySize = dataBytes / frameBytes;
  const int64_t whole = dataBytes / frameBytes;
  const int64_t rest = dataBytes % frameBytes;
  // The layout holds when the first frame, the last whole one and a cut one
  // after it start with bare FRAME lines where the arithmetic puts them.
  bool indexed = dataBytes == 0 || BareFrameLineAt(file, start);
  if (indexed && whole > 0) indexed = BareFrameLineAt(file, start + (whole - 1) * frameBytes);
  if (indexed && rest > 0) indexed = BareFrameLineAt(file, start + whole * frameBytes);
  if (indexed) {
    input->indexed = true;
    input->frameCount = whole;
    if (rest > 0) input->cut = Y4mCutFrame{true, whole, frameBytes - rest};
  }
  // The checks moved the position, so it returns to the first frame for sequential reading.
  input->seekable = SeekTo(file, start);
}

}  // namespace

// The input is reset and its header read before indexing. Whether the file is closed later is set
// by the caller (OpenY4mInput).
bool AttachY4mInput(std::FILE* file, Y4mInput* input, std::string* error) {
  *input = Y4mInput{};
  input->file = file;
  if (!ReadY4mHeader(file, &input->header, error)) return false;
  IndexY4mInput(input);
  return true;
}

bool OpenY4mInput(const std::string& path, Y4mInput* input, std::string* error) {
  const bool standardInput = path == "-";
  // "-" selects standard input, which is never closed here.
  std::FILE* file = standardInput ? stdin : OpenNativeFile(path, "rb");
  if (file == nullptr) {
    *error = "cannot open the input '" + path + "': " + std::strerror(errno);
    return false;
  }
  const bool ok = AttachY4mInput(file, input, error);
  // ownsFile is set before CloseY4mInput below, so a failed open closes the file it opened but
  // never stdin.
  input->ownsFile = !standardInput;
  // rfind at position 0 tests whether the error starts with the not-Y4M message.
  if (!ok && !standardInput && error->rfind(kNotY4mMessage, 0) == 0) {
    *error += "; if '" + path + "' is a video file, decode it into a pipe: ffmpeg -i " + path +
              " -f yuv4mpegpipe - | zelvane ...";
  }
  if (!ok) CloseY4mInput(input);
  return ok;
}

void CloseY4mInput(Y4mInput* input) {
  if (input->ownsFile && input->file != nullptr) std::fclose(input->file);
  input->file = nullptr;
  input->ownsFile = false;
}

// nextFrame advances only on a whole frame. The input's cut is replaced only when this read found
// truncation.
FrameReadResult ReadNextY4mFrame(Y4mInput* input, Y4mFrame* frame, std::string* error) {
  Y4mCutFrame cut;
  const FrameReadResult read = ReadY4mFrame(input->file, input->header, input->nextFrame, frame, error, &cut);
  if (read == FrameReadResult::kFrame) ++input->nextFrame;
  if (cut.cut) input->cut = cut;
  return read;
}

FrameReadResult ReadY4mFrameAt(Y4mInput* input, int64_t number, Y4mFrame* frame, std::string* error) {
  if (!input->indexed) {
    *error = "the input cannot be read by frame number";
    return FrameReadResult::kError;
  }
  // A cut last frame sits at index frameCount, so it is reported here as end of stream.
  if (number >= input->frameCount) return FrameReadResult::kEndOfStream;
  const int64_t frameBytes = static_cast<int64_t>(Y4mFrameBytes(input->header.format) + kBareFrameLineLength);
  // Reading the next frame in sequence skips the seek.
  if (number != input->nextFrame && !SeekTo(input->file, input->dataStart + number * frameBytes)) {
    *error = std::string("cannot seek in the input: ") + std::strerror(errno);
    return FrameReadResult::kError;
  }
  input->nextFrame = number;
  const FrameReadResult read = ReadNextY4mFrame(input, frame, error);
  // Parameters on a frame line make frames differ in length, so the fixed-size offsets no longer
  // hold.
  if (read == FrameReadResult::kFrame && !frame->parameters.empty()) {
    *error = "frame " + std::to_string(number) + " has FRAME parameters: the frames differ in length";
    return FrameReadResult::kError;
  }
  return read;
}

bool RewindY4mInput(Y4mInput* input, std::string* error) {
  // Rewinding returns to the first frame after the header, and only for an input that
  // IndexY4mInput found seekable.
  if (!input->seekable || !SeekTo(input->file, input->dataStart)) {
    *error = std::string("cannot seek in the input: ") + (input->seekable ? std::strerror(errno) : "not a file");
    return false;
  }
  // nextFrame is reset so that sequential reads and ReadY4mFrameAt agree on where the file
  // position is.
  input->nextFrame = 0;
  return true;
}
