// What one filter run does to the frames, whoever asked for it (the filter
// command, --auto, the demo): the plug-in's settings as the tool spells
// them, the frames they apply to, the chroma siting and the preview.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zelvane/filter_host.h"
#include "tools/zelvane/y4m_stream.h"

// Whether 4:2:0 chroma rows belong to one field or to neighbouring frame rows.
enum class ChromaFieldsMode { kFromStream, kPerField, kPerFrame };

// A rectangle in pixels: left x, top y, width and height.
struct PixelArea {
  bool given = false;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct PreviewSetting {
  bool enabled = false;
  int64_t frame = 0;
  std::string path;
  int32_t zoom = 1;
  // The part of the frame shown; by default the region the shifts work in.
  PixelArea area;
};

// Frames first..last (from 0, inclusive). By default every frame.
struct FrameRange {
  bool given = false;
  int64_t first = 0;
  int64_t last = INT64_MAX;
};

constexpr int32_t kMaxPreviewZoom = 16;

// Shifts for frames first..last (from 0, inclusive).
struct SegmentShifts {
  int64_t first = 0;
  int64_t last = 0;
  int32_t shifts[4] = {};
};

struct FilterJob {
  // Shifts in eighths, indexed like the plug-in's track bars 0 to 3.
  int32_t shifts[4] = {};
  // Default: the whole frame, whatever its size.
  PixelArea region;
  bool fillEdges = false;
  bool fieldRate = false;
  bool invertParity = false;
  bool showRegion = false;
  ChromaFieldsMode chromaFields = ChromaFieldsMode::kFromStream;
  // Frames outside the range are copied byte for byte.
  FrameRange frames;
  // When given, each segment's frames take its shifts instead of `shifts`,
  // and frames outside every segment are copied byte for byte. In frame
  // order, not overlapping.
  bool segmentsGiven = false;
  std::vector<SegmentShifts> segments;
  PreviewSetting preview;
};

// The plug-in settings for a frame of the given size. Without a region the
// region is the whole frame, whatever its size: the engine takes any region
// values, only the host's sliders stop at 2048.
FilterSettings PluginSettingsForFrame(const FilterJob& job, int32_t width, int32_t height);

// The index of the segment that holds frame `frameNumber`, or -1.
int64_t SegmentOfFrame(const std::vector<SegmentShifts>& segments, int64_t frameNumber);

// Per-field chroma unless the stream says Ip, or the job overrides.
bool ChromaPerField(const FilterJob& job, const Y4mHeader& header);

// Settings that cannot change anything in this stream, one message each
// (without the program name): a region wholly outside the picture,
// --invert-parity without --field-rate, field shifts on a stream tagged
// progressive. They warn; the run goes on.
std::vector<std::string> IneffectiveSettingWarnings(const FilterJob& job, const Y4mHeader& header);
