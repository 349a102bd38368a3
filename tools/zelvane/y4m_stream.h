// YUV4MPEG2 (Y4M) streams: the stream header, and frames as raw plane bytes.
//
// A stream is the line "YUV4MPEG2" followed by space-separated tags, then
// frames, each the line "FRAME" (optionally followed by space-separated
// parameters) and the Y, Cb and Cr planes in that order. Samples of more than
// 8 bits take two bytes, little-endian. Chroma planes of subsampled layouts
// round their size up, as ffmpeg writes them for odd sizes.
//
// Chroma layouts: 4:2:0 (half width, half height), 4:2:2 (half width), 4:4:4,
// mono (no chroma planes) and 4:1:1 (quarter width, full height; NTSC DV's
// sampling, 8 bits only as Y4M defines it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class ChromaLayout { k420, k422, k444, kMono, k411 };

// The largest width or height accepted; larger headers are refused before any
// frame buffer exists.
constexpr int32_t kMaxY4mDimension = 16384;
// Header and FRAME lines longer than this are refused.
constexpr size_t kMaxY4mLineLength = 4096;

struct Y4mFormat {
  int32_t width = 0;
  int32_t height = 0;
  ChromaLayout chroma = ChromaLayout::k420;
  int32_t bitDepth = 8;  // 8 to 16
};

struct Y4mHeader {
  Y4mFormat format;
  // The I tag's letter ('p', 't', 'b', 'm' or '?'), or 0 when the tag is absent.
  char interlace = 0;
  // Everything after "YUV4MPEG2" up to the newline, kept verbatim so that the
  // output header repeats the input's tags exactly.
  std::string tagText;
};

struct Y4mFrame {
  // Everything after "FRAME" up to the newline, verbatim (empty or starting
  // with a space).
  std::string parameters;
  // The planes, exactly Y4mFrameBytes(format) bytes after a successful read.
  std::vector<uint8_t> data;
};

struct PlaneGeometry {
  int32_t width = 0;
  int32_t height = 0;
};

// The chroma plane size of a format; 0 × 0 for mono.
PlaneGeometry ChromaPlaneGeometry(const Y4mFormat& format);
int32_t BytesPerSample(const Y4mFormat& format);
size_t LumaPlaneBytes(const Y4mFormat& format);
size_t ChromaPlaneBytes(const Y4mFormat& format);
size_t Y4mFrameBytes(const Y4mFormat& format);

// "1 frame", "N frames": a count of frames for messages.
std::string FrameCountText(int64_t frames);

// The C tag values accepted, for error messages and help text.
const char* SupportedColourSpaces();

// The ffmpeg -pix_fmt value (with "-strict -1" where ffmpeg's Y4M writer
// needs it) that gives the supported colour space nearest to the C tag value
// `colourSpace`, for refusals: the same chroma layout at the nearest depth
// ffmpeg writes as Y4M; 4:4:4 with alpha loses the alpha; 4:1:1 above 8 bits
// becomes 4:2:2, 4:1:0 becomes 4:2:0 and 4:4:0 or anything unknown becomes
// 4:4:4, so that no chroma sample is lost.
std::string NearestPixelFormat(const std::string& colourSpace);

// Parses the header line text that follows "YUV4MPEG2" (without the newline).
// Requires W, H and F; I, A, C and X tags are optional, C defaulting to
// 420jpeg; tags with other letters are accepted unread (they stay in
// tagText). On failure returns false with a message naming the fault.
bool ParseY4mTagText(const std::string& tagText, Y4mHeader* header, std::string* error);

// Reads and parses the stream header. A header line ending in CR LF is
// refused with a message that says so.
bool ReadY4mHeader(std::FILE* input, Y4mHeader* header, std::string* error);

enum class FrameReadResult { kFrame, kEndOfStream, kError };

// Where a stream ended inside a frame (an interrupted capture): that frame's
// number and the bytes it lacked. The count is exact when the stream ended
// inside the planes; when it ended inside the FRAME line it counts the planes
// and the line's newline.
struct Y4mCutFrame {
  bool cut = false;
  int64_t frame = 0;
  int64_t missingBytes = 0;
};

// Reads the next frame. A clean end of input before the FRAME marker is
// kEndOfStream; a marker other than FRAME, or input that ends inside the frame,
// is kError with a message naming `frameNumber` (and the bytes missing). A
// FRAME line ending in CR LF, and the frames ffmpeg writes with one byte too
// few in each chroma row (odd widths above 8 bits), get messages of their own.
// The frame buffer grows with the bytes actually read, so a header that promises a
// huge frame costs no memory unless the data is there; it is reused between
// frames without reallocation.
// `cut`, when given, is filled in when the input ends inside the frame (the
// result is then kError, with the message as above).
FrameReadResult ReadY4mFrame(std::FILE* input, const Y4mHeader& header, int64_t frameNumber, Y4mFrame* frame,
                             std::string* error, Y4mCutFrame* cut = nullptr);

bool WriteY4mHeader(std::FILE* output, const Y4mHeader& header, std::string* error);
bool WriteY4mFrame(std::FILE* output, const Y4mFrame& frame, std::string* error);

// An input stream, owned whole: the file, its header, and frames by number.
// Only this module knows the byte layout of frames.
//
// Where the input can seek (a regular file, also as standard input) and its
// first and last frames have the bare FRAME line where the frame size puts
// them, every frame is taken to be that line and the planes: the input then
// knows its frame count and reads any frame by number, seeking. Reading a
// frame that is not where this layout puts it fails with a message (the
// caller may read through in order instead). A last frame the input ends
// inside is not counted; `cut` describes it.
struct Y4mInput {
  std::FILE* file = nullptr;
  bool ownsFile = false;
  Y4mHeader header;
  // The input can seek: RewindY4mInput returns to frame 0.
  bool seekable = false;
  // Frames are reached by number (see above); frameCount is exact then.
  bool indexed = false;
  int64_t frameCount = 0;
  Y4mCutFrame cut;
  // For a seekable input: how many frames of the bare layout its size holds
  // (the frame count when indexed, an upper bound otherwise); 0 for pipes.
  int64_t framesBySize = 0;
  // The number of the frame the next sequential read returns.
  int64_t nextFrame = 0;
  int64_t dataStart = 0;  // byte offset of frame 0, when seekable
};

// Opens `path` ('-' is standard input) and reads its header. On failure the
// input is closed again and the message names the fault.
bool OpenY4mInput(const std::string& path, Y4mInput* input, std::string* error);

// The same on a stream that is already open (and stays the caller's).
bool AttachY4mInput(std::FILE* file, Y4mInput* input, std::string* error);

void CloseY4mInput(Y4mInput* input);

// Reads the next frame in order, as ReadY4mFrame does; a frame the input
// ends inside is recorded in input->cut.
FrameReadResult ReadNextY4mFrame(Y4mInput* input, Y4mFrame* frame, std::string* error);

// Reads frame `number` of an indexed input, seeking to it. kEndOfStream past
// the whole frames; kError when the frame is not where the layout puts it.
FrameReadResult ReadY4mFrameAt(Y4mInput* input, int64_t number, Y4mFrame* frame, std::string* error);

// Back to frame 0 of a seekable input, for reading it through again.
bool RewindY4mInput(Y4mInput* input, std::string* error);
