// One table of every option of every command: its names, the commands that
// take it, the reader of its value and its help. Parsing and the help texts
// both come from it.
#pragma once

#include <cstdint>
#include <string>

#include "tools/zelvane/cli/tool_options.h"

// The commands an option belongs to, as bits.
enum OptionCommands : uint32_t {
  kForFilter = 1u << 0,
  kForEstimate = 1u << 1,
  kForDemo = 1u << 2,
};

// Where an option's help goes in the filter's usage text.
enum class HelpSection { kShifts, kRegion, kTool, kHidden };

// Reads an option's value (empty for a switch) into the record; false with a
// message naming the option.
using OptionReader = bool (*)(const std::string& name, const std::string& value, ToolOptions* options,
                              std::string* error);

struct OptionSpec {
  const char* name;       // "--top-h"
  char shortName;         // 'o' for -o, or 0
  const char* valueName;  // "N", "X,Y,W,H"; null for a switch
  uint32_t commands;
  // With the filter command: only together with --auto.
  bool autoOnly;
  HelpSection section;
  OptionReader read;
  // Lines of help, '\n' between them, each at most 58 columns.
  const char* help;
};

// The table, and its length.
const OptionSpec* OptionTable(size_t* count);

// The row for `name` ("--x" or "-x") of `command`; null when it has none.
const OptionSpec* FindOption(const std::string& name, ToolCommand command);

// Any row named `name`, whatever its command; null when none.
const OptionSpec* FindAnyOption(const std::string& name);

// The options of `command` in `section`, one or more lines each: "  NAME
// VALUE" padded to column 20, then the help.
std::string OptionHelp(ToolCommand command, HelpSection section);
