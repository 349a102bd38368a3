// Interlaced test clips with a misalignment and a motion known by
// construction. Every luma sample is a continuous picture (a periodic raster
// under cubic interpolation) evaluated at that sample's own position and
// instant: the bottom field's positions displaced by the misalignment, each
// field at its own capture time. Overlays (bars, a logo, an inset, captions)
// are drawn afterwards at the sample's frame position, aligned in both fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zelvane/y4m_stream.h"

// kTelecine: 23.976 film frames, each captured at its own instant, woven
// into 29.97 interlaced frames by 3:2 pulldown: top/bottom field sources
// AA BB BC CD DD, top field first.
enum class CorpusTiming { kTopFirst, kBottomFirst, kProgressive, kTelecine };
enum class CorpusMotion { kStill, kPan, kAccelerate, kReverse, kZoom, kShake, kObjects };
// What a luma sample integrates. kPoint: the picture at the sample's position.
// kFrameRow: a sensor cell about one pixel wide and one frame row high, so a
// field alone is vertically aliased. kFieldPair: a cell one pixel wide and two
// frame rows high (the row and the next, as a field-integrating sensor pairs
// them), so each field is vertically band-limited.
enum class CorpusAperture { kPoint, kFrameRow, kFieldPair };
// The coding a rendered clip goes through and back (with ffmpeg). kDv is
// 720×480 4:1:1 at 29.97 or 720×576 4:2:0 at 25 frames per second, bottom
// field first.
enum class CorpusCodec { kNone, kMpeg2, kH264, kDv };
// Where the clip comes from: the renderer, or one of ffmpeg's test sources
// (progressive pictures, nothing misaligned).
enum class CorpusSource { kRendered, kTestsrc2, kSmpteBars, kSmpteHdBars, kYuvTestsrc };

struct CorpusCase {
  std::string name;
  std::string category;
  int32_t width = 720;
  int32_t height = 480;
  int32_t frames = 30;
  int32_t frameRateNumerator = 30000;
  int32_t frameRateDenominator = 1001;
  ChromaLayout chroma = ChromaLayout::k420;
  int32_t bitDepth = 8;
  // The I tag written in the header ('t', 'b', 'p', '?' or 0 for none).
  char interlaceTag = 't';
  CorpusTiming timing = CorpusTiming::kTopFirst;
  // Where the bottom field's picture sits: right in 1/8 pixel, down in 1/8
  // field line.
  int32_t misalignRight = 0;
  int32_t misalignDown = 0;
  CorpusMotion motion = CorpusMotion::kStill;
  // Pixels and frame rows per frame (pan, start of an acceleration, amplitude
  // of a reversal or shake, the objects' speed); zoom: relative scale change
  // per frame.
  double speedX = 0.0;
  double speedY = 0.0;
  double acceleration = 0.0;
  double zoomPerFrame = 0.0;
  // Standard deviation of white noise, 8-bit codes.
  double noise = 0.0;
  // Contrast of the picture (1 = full) and the level it sits around (0..1);
  // then an overall gain on the result (0.37: a dark scene).
  double contrast = 1.0;
  double level = 0.5;
  double gain = 1.0;
  CorpusAperture aperture = CorpusAperture::kPoint;
  // Long smooth diagonal bands (edges without corners) over the picture at
  // `bandDetail` of its contrast (0: the bands alone).
  bool bands = false;
  double bandDetail = 0.15;
  bool letterbox = false;
  bool logo = false;
  bool inset = false;
  // A title box with hard-edged block glyphs in the lower third, on whole
  // pixels and rows.
  bool captions = false;
  bool fade = false;
  // Frame at which the picture changes to another scene (−1: never); with
  // cutBetweenFields the later field of that frame already shows the new one.
  int32_t cutFrame = -1;
  bool cutBetweenFields = false;
  // From the cut on, the bottom field sits at this other misalignment.
  bool misalignmentChanges = false;
  int32_t laterMisalignRight = 0;
  int32_t laterMisalignDown = 0;
  // Motion blur: each sample averages this many instants over half a frame.
  int32_t blurTaps = 1;
  // Pass the clip through an interlaced MPEG-2 encode at a modest bit rate
  // and back (done by whoever runs the corpus, with ffmpeg).
  bool lossy = false;
  // Any other coding: MPEG-2 at `codecQuality` Mbit/s, H.264 at CRF
  // `codecQuality`, or DV.
  CorpusCodec codec = CorpusCodec::kNone;
  double codecQuality = 0.0;
  // MPEG-2 and H.264 code every clip as fields (+ildct+ilme), as a chain
  // that knows its video is interlaced does; this codes a progressive clip
  // as whole frames instead, which leaves the fields' difference to the
  // coder's mercy.
  bool codedAsFrames = false;
  CorpusSource source = CorpusSource::kRendered;
  // An ffmpeg test source's first frame repeated rather than its animation.
  bool sourceStill = false;
  uint32_t seed = 1;
  // The photograph the picture is cut from (an index into the list given to
  // SetCorpusPhotographs), or −1 for the synthetic picture.
  int32_t photograph = -1;
  // Where in the picture the frame looks, added to the place the seed picks
  // (picture samples).
  double viewX = 0.0;
  double viewY = 0.0;
  // The estimate must be low-confidence rather than right (nothing to see, or
  // motion that fits every timing under a misleading tag).
  bool expectUncertain = false;
  // Nothing is misaligned: right is no correction, or a confidence below 0.5.
  bool clean = false;
};

// Every field of the case, in text: equal descriptions render equal clips.
std::string CorpusCaseDescription(const CorpusCase& c);

// The settings that undo the case's misalignment with the correction on the
// bottom field: --bottom-h, --bottom-v (the top field's stay 0).
int32_t CorrectionBottomH(const CorpusCase& c);
int32_t CorrectionBottomV(const CorpusCase& c);

Y4mHeader CorpusHeader(const CorpusCase& c);

// Renders the whole clip as a Y4M file (before any coding; not for ffmpeg's
// sources). Returns false with `error` set when the file cannot be written.
bool WriteCorpusClip(const CorpusCase& c, const std::string& path, std::string* error);

// The pictures clips are cut from: periodic rasters of kCorpusPictureSize²
// values 0..1. The synthetic one has soft shapes, textures and long smooth
// bands; a photograph (a PNG of at least 512 × 512, read as greyscale) is
// area-averaged into the raster, softened a little, and mirrored at the
// seams.
constexpr int32_t kCorpusPictureSize = 2048;
void SetCorpusPhotographs(const std::vector<std::string>& pngPaths);
// Whether photograph `index` was given and could be read.
bool CorpusPhotographLoads(int32_t index);

// How much detail the case's picture shows in the first frame's view, on the
// weaker axis: the mean absolute difference between neighbouring picture
// samples across and down (picture values 0..1, before contrast and gain).
double CorpusViewDetail(const CorpusCase& c);

// The corpus the benchmark runs: the synthetic picture under every kind of
// motion, timing, content and format, and then the same kinds of clip cut
// from photographs 0 and 1 (only meaningful once they load).
std::vector<CorpusCase> FullCorpus();
std::vector<CorpusCase> PhotographCorpus();

// The fields of `zelvane estimate --json` that the tests and the benchmark
// read. Returns false unless the text is one JSON object holding every one of
// them (integers for the shifts, a number in 0..1 for the confidence).
struct EstimateJson {
  int32_t topH = 0;
  int32_t topV = 0;
  int32_t bottomH = 0;
  int32_t bottomV = 0;
  double confidence = -1.0;
  std::string timing;
  std::string message;
  // Optional in the text: false where absent.
  bool timingContradictsExpected = false;
};
bool ParseEstimateJson(const std::string& text, EstimateJson* parsed);
