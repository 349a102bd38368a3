// The command line of the zelvane tool. Options mirror the plug-in's settings
// one for one, with the ranges of its settings table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zelvane/filter_host.h"
#include "tools/zelvane/y4m_stream.h"

enum class ToolCommand { kFilter, kDemo, kHelp };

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
  ChromaFieldsMode chromaFields = ChromaFieldsMode::kFromStream;
  PreviewOption preview;
  std::string input = "-";
  std::string output = "-";
  std::string demoDirectory = "zelvane-demo";
};

constexpr int32_t kMaxPreviewZoom = 16;

// Parses the arguments after the program name. On failure returns false with
// a message that names the option, the value and its range.
bool ParseToolOptions(const std::vector<std::string>& arguments, ToolOptions* options, std::string* error);

std::string ToolUsage();

// The plug-in settings for a frame of the given size. Without --region the
// region is the whole frame, each side limited to the track bar's maximum.
FilterSettings SettingsForFrame(const ToolOptions& options, int32_t width, int32_t height);

// Per-field chroma unless the stream says Ip, or --chroma-fields overrides.
bool ChromaPerField(const ToolOptions& options, const Y4mHeader& header);
