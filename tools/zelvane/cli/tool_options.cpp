/*
 * Turns the argument list into one ToolOptions record, then copies that record into each command's
 * own settings. ParseToolOptions walks the arguments once, collecting operands and letting each
 * option's reader from the option table fill a local record. Only after every argument is read
 * does PlaceOperands check the rules that span several options and place INPUT, OUTPUT and the
 * demo directory. The caller's record is written only on success. The From functions then pick
 * each command's fields from it.
 */
#include "tools/zelvane/cli/tool_options.h"

#include <algorithm>

#include "tools/zelvane/cli/option_table.h"

namespace {

// The value of option `name` at arguments[*i]: after the '=' at `equals` in
// "--name=value" (equals not npos), else the next argument, which *i then
// moves to. False with a message when there is none.
bool TakeOptionValue(const std::vector<std::string>& arguments, size_t* i, size_t equals, const std::string& name,
                     std::string* value, std::string* error) {
  // "--name=" gives an empty value, which readers that need a file name reject. The next argument
  // is taken even when it starts with '-', so "--top-h -4" reads -4.
  if (equals != std::string::npos) {
    *value = arguments[*i].substr(equals + 1);
  } else if (*i + 1 < arguments.size()) {
    *value = arguments[++*i];
  } else {
    *error = name + " needs a value";
    return false;
  }
  return true;
}

// The word a command's messages start with ("estimate: ..."); empty for the
// filter.
std::string CommandPrefix(ToolCommand command) { return command == ToolCommand::kEstimate ? "estimate: " : ""; }

// Checks the operands of each command and where they go.
bool PlaceOperands(const std::vector<std::string>& operands, const std::string& firstOption,
                   const std::string& firstAutoOnlyOption, bool outputOptionGiven, ToolOptions* parsed,
                   std::string* error) {
  // Estimate takes at most one operand, and its preview of a single answer cannot go with
  // --scenes.
  if (parsed->command == ToolCommand::kEstimate) {
    if (operands.size() > 1) {
      *error = "estimate takes one INPUT, not also '" + operands[1] + "'";
      return false;
    }
    if (!operands.empty()) parsed->input = operands[0];
    if (parsed->scenes && parsed->preview.enabled) {
      *error = "estimate: --preview shows one answer; it does not go with --scenes (use --frames A:B on a segment)";
      return false;
    }
    return true;
  }
  // demo is recognized only as the first operand, after every option is read, so "zelvane --quiet
  // demo" works; options had been looked up as filter options.
  if (!operands.empty() && operands[0] == "demo") {
    parsed->command = ToolCommand::kDemo;
    // firstOption leaves out --quiet, --help and --version; with --help or --version the parse
    // returns before getting here.
    if (!firstOption.empty()) {
      *error = "demo uses its own settings and takes no option but --quiet, not '" + firstOption + "'";
      return false;
    }
    if (operands.size() > 2) {
      *error = "demo takes one directory, not also '" + operands[2] + "'";
      return false;
    }
    if (operands.size() == 2) parsed->demoDirectory = operands[1];
    return true;
  }
  // Only the filter path reaches this check; estimate rows are never autoOnly, and estimate has
  // already returned above.
  if (!firstAutoOnlyOption.empty() && !parsed->autoShifts) {
    *error = firstAutoOnlyOption + " steers the estimate and acts only with --auto (or in zelvane estimate)";
    return false;
  }
  if (!parsed->settingsPath.empty()) {
    if (parsed->autoShifts) {
      *error = "--settings and --auto both choose the shifts; give one of them";
      return false;
    }
    // A shift given as 0 cannot be told from the default, so "--top-h 0" is allowed with
    // --settings.
    if (std::any_of(std::begin(parsed->shifts), std::end(parsed->shifts), [](int32_t shift) { return shift != 0; })) {
      *error = "--settings gives the shifts per segment; give no --top-h, --top-v, --bottom-h or --bottom-v with it";
      return false;
    }
  }
  if (operands.size() > 2) {
    *error = "too many arguments: '" + operands[2] + "' (expected at most INPUT and OUTPUT)";
    return false;
  }
  if (!operands.empty()) parsed->input = operands[0];
  // "-o" is read as --output, so it counts as well; repeating -o itself is allowed and the last
  // value wins.
  if (operands.size() == 2) {
    if (outputOptionGiven) {
      *error = "OUTPUT given twice: as -o '" + parsed->output + "' and as '" + operands[1] + "'";
      return false;
    }
    parsed->output = operands[1];
  }
  // These two checks apply to the filter only; estimate returned above.
  if (parsed->zoomGiven && !parsed->preview.enabled) {
    *error = "--preview-zoom needs --preview N:FILE.png";
    return false;
  }
  if (parsed->preview.area.given && !parsed->preview.enabled) {
    *error = "--preview-area needs --preview N:FILE.png";
    return false;
  }
  return true;
}

}  // namespace

// Only a first argument "estimate" selects that command; anywhere else it is an ordinary operand.
bool ParseToolOptions(const std::vector<std::string>& arguments, ToolOptions* options, std::string* error) {
  ToolOptions parsed;
  size_t start = 0;
  if (!arguments.empty() && arguments[0] == "estimate") {
    parsed.command = ToolCommand::kEstimate;
    start = 1;
  }
  const std::string prefix = CommandPrefix(parsed.command);
  std::vector<std::string> operands;
  std::string firstOption;  // other than --quiet, for the demo's message
  std::string firstAutoOnlyOption;
  bool optionsEnded = false;
  bool outputOptionGiven = false;
  for (size_t i = start; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // After "--", and for "-", an empty argument or anything not starting with '-', the argument
    // is an operand. Options and operands may come in any order.
    if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
      operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // Only an argument starting with "--" is split at '='. "--top-h=3" gives the name "--top-h"
    // and the value "3"; "-o=x" keeps the whole text as its name, which matches no row.
    const size_t equals = argument.rfind("--", 0) == 0 ? argument.find('=') : std::string::npos;
    const std::string name = argument.substr(0, equals);
    const OptionSpec* option = FindOption(name, parsed.command);
    if (option == nullptr) {
      const OptionSpec* elsewhere = FindAnyOption(name);
      // The hint is given only under estimate; a filter run given an estimate-only option such as
      // --json gets the plain unknown-option message.
      if (elsewhere != nullptr && parsed.command == ToolCommand::kEstimate) {
        *error = prefix + name + " is an option of the filter, not of estimate (see zelvane estimate --help)";
      } else {
        *error = prefix + "unknown option '" + name + "' (see --help)";
      }
      return false;
    }
    // Messages use the long name even when the user typed the short form.
    const std::string longName = option->name;
    if (longName != "--quiet" && longName != "--help" && longName != "--version" && firstOption.empty()) {
      firstOption = longName;
    }
    if (option->autoOnly && firstAutoOnlyOption.empty()) firstAutoOnlyOption = longName;
    outputOptionGiven |= longName == "--output";
    std::string value;
    // A switch written with '=', as in "--fill-edges=yes", is an error rather than being ignored.
    if (option->valueName == nullptr) {
      if (equals != std::string::npos) {
        *error = longName + " takes no value";
        return false;
      }
    } else if (!TakeOptionValue(arguments, &i, equals, longName, &value, error)) {
      return false;
    }
    // A repeated option runs its reader again, so for value options the last occurrence wins.
    if (!option->read(longName, value, &parsed, error)) return false;
  }
  // --help or --version skips the operand checks, so extra operands do not fail; an unknown or
  // malformed option anywhere still fails in the loop above.
  if (parsed.help || parsed.version) {
    *options = parsed;
    return true;
  }
  if (!PlaceOperands(operands, firstOption, firstAutoOnlyOption, outputOptionGiven, &parsed, error)) return false;
  *options = parsed;
  return true;
}

// Estimate gets only the kTool section because every estimate row is in it; the filter text joins
// its three sections in the order shifts, region, tool.
std::string ToolUsage(ToolCommand command) {
  if (command == ToolCommand::kEstimate) {
    return "Usage: zelvane estimate [OPTIONS] [INPUT]\n"
           "\n"
           "Measures how far the bottom field's picture sits from the top field's, from\n"
           "frames spread over the clip, and prints the settings that line them up: the\n"
           "tool's options, the plug-in's track bars, a confidence (0..1) and the combing\n"
           "before and after the correction. INPUT is a Y4M file or '-' (standard input).\n"
           "\n" +
           OptionHelp(ToolCommand::kEstimate, HelpSection::kTool) +
           "\n"
           "Notes follow the numbers: why the confidence is low, a measured field order\n"
           "that contradicts the I tag (and the ffmpeg setfield filter that fixes it),\n"
           "and stretches of the clip whose misalignment differs. A last frame the\n"
           "input ends inside is left out, with a warning.\n"
           "\n"
           "zelvane --auto [OPTIONS] [INPUT [OUTPUT]] estimates first, then filters with\n"
           "the shifts found; it takes --timing and --apply-to too, and below\n"
           "--min-confidence X (default 0.5) writes nothing and exits with status 3.\n"
           "\n"
           "With --scenes every frame is read, and each segment between changes of the\n"
           "misalignment gets its own row: first and last frame, options, track bars and\n"
           "confidence (--json: a list of the objects above, each with \"first\" and\n"
           "\"last\"). zelvane --settings FILE filters with that list; zelvane --auto\n"
           "--scenes does both in one run.\n";
  }
  return "Usage: zelvane [OPTIONS] [INPUT [OUTPUT]]\n"
         "       zelvane demo [DIR]\n"
         "       zelvane estimate [OPTIONS] [INPUT]   (see zelvane estimate --help)\n"
         "\n"
         "Moves the top and bottom field of every frame of an interlaced Y4M stream\n"
         "independently, in 1/8 steps, to line them up. INPUT and OUTPUT are Y4M files;\n"
         "'-' (the default) is standard input or output.\n"
         "Formats (C tag): 420jpeg, 420paldv, 420mpeg2, 420, 422, 444, 411 (NTSC DV),\n"
         "mono at 8 bits; 420pN, 422pN, 444pN, monoN at N = 9 to 16 bits.\n"
         "\nShifts, in eighths (default 0):\n" +
         OptionHelp(ToolCommand::kFilter, HelpSection::kShifts) + "\nRegion and switches:\n" +
         OptionHelp(ToolCommand::kFilter, HelpSection::kRegion) + "\nTool:\n" +
         OptionHelp(ToolCommand::kFilter, HelpSection::kTool) +
         "\n"
         "zelvane demo [DIR] makes a misaligned interlaced clip, corrects it and writes\n"
         "input.y4m, output.y4m and before-after.png into DIR (default zelvane-demo).\n"
         "\n"
         "INPUT, OUTPUT and the preview must be different files. Ctrl-C (SIGINT) or\n"
         "SIGTERM, and Ctrl-Break on Windows, stops after the frames in flight, leaving\n"
         "whole frames only; a second one stops at once.\n"
         "\n"
         "Exit status: 0 success, 1 bad input or I/O failure, 2 bad command line,\n"
         "3 --auto not confident enough (nothing written), 130 / 143 stopped by\n"
         "SIGINT (Ctrl-C) / SIGTERM, 149 stopped by Ctrl-Break.\n"
         "\n"
         "Examples:\n"
         "  ffmpeg -i in.mkv -f yuv4mpegpipe - | zelvane --bottom-h 3 \\\n"
         "    | ffmpeg -f yuv4mpegpipe -i - -c:v libx264 -flags +ildct+ilme out.mkv\n"
         "  zelvane --top-v -4 --fill-edges in.y4m out.y4m\n"
         "  zelvane --bottom-h -21 --preview 100:check.png --preview-zoom 2 in.y4m\n"
         "  zelvane estimate --scenes --json in.y4m > segments.json\n"
         "  zelvane --settings segments.json in.y4m out.y4m\n";
}

// ZELVANE_VERSION must be a string literal, since it is joined to the others by literal
// concatenation.
std::string ToolVersion() { return "zelvane " ZELVANE_VERSION "\n"; }

// Every field the filter job uses is copied from the record; std::copy_n takes all four shifts in
// track bar order.
FilterCommandSettings FilterCommandSettingsFrom(const ToolOptions& options) {
  FilterCommandSettings settings;
  FilterJob& job = settings.job;
  std::copy_n(options.shifts, 4, job.shifts);
  job.region = options.region;
  job.fillEdges = options.fillEdges;
  job.fieldRate = options.fieldRate;
  job.invertParity = options.invertParity;
  job.showRegion = options.showRegion;
  job.chromaFields = options.chromaFields;
  job.frames = options.frames;
  job.preview = options.preview;
  settings.input = options.input;
  settings.output = options.output;
  settings.quiet = options.quiet;
  settings.settingsPath = options.settingsPath;
  return settings;
}

// The filter part is built exactly as for a plain filter run, and the estimate choice, confidence
// threshold and scenes flag are added on top.
AutoFilterSettings AutoFilterSettingsFrom(const ToolOptions& options) {
  AutoFilterSettings settings;
  settings.filter = FilterCommandSettingsFrom(options);
  settings.choice.applyTo = options.applyTo;
  settings.choice.timing = options.timing;
  settings.minConfidence = options.minConfidence;
  settings.scenes = options.scenes;
  return settings;
}

// The preview path is set only when --preview was given, and the zoom only when --preview-zoom
// was, so otherwise the settings keep their own defaults.
EstimateCommandSettings EstimateCommandSettingsFrom(const ToolOptions& options) {
  EstimateCommandSettings settings;
  settings.input = options.input;
  settings.choice.applyTo = options.applyTo;
  settings.choice.timing = options.timing;
  settings.frames = options.frames;
  settings.json = options.json;
  settings.scenes = options.scenes;
  settings.quiet = options.quiet;
  if (options.preview.enabled) settings.previewPath = options.preview.path;
  if (options.zoomGiven) settings.previewZoom = options.preview.zoom;
  return settings;
}

// Only the directory comes from the command line.
DemoSettings DemoSettingsFrom(const ToolOptions& options) {
  DemoSettings settings;
  settings.directory = options.demoDirectory;
  return settings;
}
