// The command line of the zelvane tool, parsed into one record that stays in
// the CLI: each command gets its own settings record filled from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zelvane/demo_command/demo_command.h"
#include "tools/zelvane/estimate_command/estimate_command.h"
#include "tools/zelvane/filter_command/auto_filter_command.h"
#include "tools/zelvane/filter_command/filter_command.h"

enum class ToolCommand { kFilter, kEstimate, kDemo };

// Everything an option can set, for every command.
struct ToolOptions {
  ToolCommand command = ToolCommand::kFilter;
  bool help = false;
  bool version = false;
  // Shifts in eighths, indexed like the plug-in's track bars 0 to 3.
  int32_t shifts[4] = {};
  PixelArea region;
  bool fillEdges = false;
  bool fieldRate = false;
  bool invertParity = false;
  bool showRegion = false;
  bool quiet = false;
  // --auto: estimate the four shifts from the input, then filter with them.
  bool autoShifts = false;
  bool json = false;
  // estimate --scenes, and --auto --scenes.
  bool scenes = false;
  // The filter's --settings FILE: shifts per segment.
  std::string settingsPath;
  TimingOption timing = TimingOption::kFromTag;
  ApplyTo applyTo = ApplyTo::kBottom;
  double minConfidence = 0.5;
  ChromaFieldsMode chromaFields = ChromaFieldsMode::kFromStream;
  // The filter's --preview N:FILE.png, or the estimate's --preview FILE.png
  // (frame unused); zoomGiven tells a --preview-zoom from the default.
  PreviewSetting preview;
  bool zoomGiven = false;
  FrameRange frames;
  std::string input = "-";
  std::string output = "-";
  std::string demoDirectory = "zelvane-demo";
};

// Parses the arguments after the program name; a first argument "estimate"
// selects that command, a first operand "demo" the demo. On failure returns
// false with a message that names the option, the value and its range.
bool ParseToolOptions(const std::vector<std::string>& arguments, ToolOptions* options, std::string* error);

// The help of a command, generated from the option table.
std::string ToolUsage(ToolCommand command = ToolCommand::kFilter);

// One line: the program name and its version.
std::string ToolVersion();

// Each command's own settings, from the command line.
FilterCommandSettings FilterCommandSettingsFrom(const ToolOptions& options);
AutoFilterSettings AutoFilterSettingsFrom(const ToolOptions& options);
EstimateCommandSettings EstimateCommandSettingsFrom(const ToolOptions& options);
DemoSettings DemoSettingsFrom(const ToolOptions& options);
