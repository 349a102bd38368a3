// The command line of the zelvane tool. Options mirror the plug-in's settings
// one for one, with the ranges of its settings table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zelvane/filter_host.h"
#include "tools/zelvane/y4m_stream.h"

enum class ToolCommand { kFilter, kDemo, kHelp, kVersion };

// Whether 4:2:0 chroma rows belong to one field or to neighbouring frame rows.
enum class ChromaFieldsMode { kFromStream, kPerField, kPerFrame };

struct RegionOption {
  bool given = false;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct PreviewOption {
  bool enabled = false;
  int64_t frame = 0;
  std::string path;
  int32_t zoom = 1;
};

// Frames first..last (from 0, inclusive) go through the plug-in; the others
// are copied unchanged. By default every frame does.
struct FrameRangeOption {
  bool given = false;
  int64_t first = 0;
  int64_t last = INT64_MAX;
};

// The field timing `zelvane estimate` and --auto expect: read from the
// stream's I tag (kFromTag), or given with --timing and then taken as true.
enum class TimingOption { kFromTag, kTopFirst, kBottomFirst, kProgressive, kTelecine };

// The field the estimated correction moves.
enum class ApplyTo { kBottom, kTop };

struct ToolOptions {
  ToolCommand command = ToolCommand::kFilter;
  // Shifts in eighths, indexed like the plug-in's track bars 0 to 3.
  int32_t shifts[4] = {};
  RegionOption region;
  bool fillEdges = false;
  bool fieldRate = false;
  bool invertParity = false;
  bool showRegion = false;
  bool quiet = false;
  // --auto: estimate the four shifts from the input, then filter with them.
  bool autoShifts = false;
  // With --auto only: the timing to expect, the field to correct, and the
  // confidence (0..1) below which nothing is filtered or written.
  TimingOption timing = TimingOption::kFromTag;
  ApplyTo applyTo = ApplyTo::kBottom;
  double minConfidence = 0.5;
  ChromaFieldsMode chromaFields = ChromaFieldsMode::kFromStream;
  PreviewOption preview;
  FrameRangeOption frames;
  std::string input = "-";
  std::string output = "-";
  std::string demoDirectory = "zelvane-demo";
};

constexpr int32_t kMaxPreviewZoom = 16;

// Parses the arguments after the program name. On failure returns false with
// a message that names the option, the value and its range.
bool ParseToolOptions(const std::vector<std::string>& arguments, ToolOptions* options, std::string* error);

// The value of option `name` at arguments[*i]: after the '=' at `equals` in
// "--name=value" (equals not npos), else the next argument, which *i then
// moves to. False with a message when there is none.
bool TakeOptionValue(const std::vector<std::string>& arguments, size_t* i, size_t equals, const std::string& name,
                     std::string* value, std::string* error);

// --timing tff|bff|progressive|telecine|auto and --apply-to top|bottom, as
// `zelvane estimate` and --auto take them. False with a message that lists
// the values allowed.
bool ParseTimingOption(const std::string& value, TimingOption* timing, std::string* error);
bool ParseApplyTo(const std::string& value, ApplyTo* applyTo, std::string* error);

std::string ToolUsage();

// One line: the program name and its version.
std::string ToolVersion();

// The plug-in settings for a frame of the given size. Without --region the
// region is the whole frame, whatever its size: the engine takes any region
// values, only the host's sliders stop at 2048.
FilterSettings SettingsForFrame(const ToolOptions& options, int32_t width, int32_t height);

// Settings that cannot change anything in this stream, one message each
// (without the program name): a region wholly outside the picture,
// --invert-parity without --field-rate, field shifts on a stream tagged
// progressive. They warn; the run goes on.
std::vector<std::string> IneffectiveSettingWarnings(const ToolOptions& options, const Y4mHeader& header);

// Per-field chroma unless the stream says Ip, or --chroma-fields overrides.
bool ChromaPerField(const ToolOptions& options, const Y4mHeader& header);
