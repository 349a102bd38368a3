/*
 * Parses zelvane's command line into a ToolOptions, builds its usage text, and turns the parsed
 * options into plug-in settings for a given stream. ParseToolOptions walks the arguments once.
 * Switches are looked up in kSwitchOptions and set through member pointers. Value options are
 * recognised by kValueOptions; TakeOptionValue takes their value and ApplyValueOption parses it
 * into the matching field. Checks that span several options (help and version, demo, options that
 * need --auto, OUTPUT given twice, --preview-zoom) run only after the loop, so the order of
 * options does not matter to them; SettingsForFrame, ChromaPerField and IneffectiveSettingWarnings
 * later combine the result with the frame size or the Y4M header.
 */
#include "tools/zelvane/tool_options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "plugin/settings.h"

namespace {

// One field-shift option: its name, the track index it writes in both ToolOptions::shifts and
// FilterSettings::track, and the meaning printed in the usage text. Its allowed range is read from
// kTrackBarMinimums and kTrackBarMaximums at that track.
struct ShiftOption {
  const char* name;
  TrackBar track;
  const char* meaning;
};

// The parser and ToolUsage both read this table, so the help lines come out in this order and
// always show the names and ranges that the parser enforces.
constexpr ShiftOption kShiftOptions[] = {
    {"--top-h", kTrackTopHorizontal, "top field, 1/8 pixel, positive moves right"},
    {"--top-v", kTrackTopVertical, "top field, 1/8 field line, positive moves down"},
    {"--bottom-h", kTrackBottomHorizontal, "bottom field, 1/8 pixel, positive moves right"},
    {"--bottom-v", kTrackBottomVertical, "bottom field, 1/8 field line, positive moves down"},
};

// A value-less option and the bool member of ToolOptions it sets; ParseToolOptions writes through
// the member pointer, so a new switch needs only a new entry in the table below.
struct SwitchOption {
  const char* name;
  bool ToolOptions::*flag;
};

constexpr SwitchOption kSwitchOptions[] = {
    {"--fill-edges", &ToolOptions::fillEdges},
    {"--field-rate", &ToolOptions::fieldRate},
    {"--invert-parity", &ToolOptions::invertParity},
    {"--show-region", &ToolOptions::showRegion},
    {"--quiet", &ToolOptions::quiet},
    {"--auto", &ToolOptions::autoShifts},
};

// A name must be listed here for ParseToolOptions to accept it with a value. ApplyValueOption also
// needs its own branch for it, because any listed name it does not match falls through to the
// --chroma-fields handling.
constexpr const char* kValueOptions[] = {"--top-h",    "--top-v",         "--bottom-h", "--bottom-v",
                                         "--region",   "--chroma-fields", "--preview",  "--preview-zoom",
                                         "--frames",   "--output",        "--timing",   "--apply-to",
                                         "--min-confidence"};

// Options that only steer --auto's estimate.
constexpr const char* kAutoOnlyOptions[] = {"--timing", "--apply-to", "--min-confidence"};

// The region may be any rectangle that can meet a frame: the tool is not
// bound by the host's 2048 slider range, only by the largest frame it reads.
constexpr int32_t kRegionMinimums[4] = {0, 0, 1, 1};
// Indexed X, Y, W, H like the parts in ParseRegion. An origin may be at most one less than the
// largest dimension and a side at most that dimension, so a region starting inside the largest
// frame always covers at least one pixel of it.
constexpr int32_t kRegionMaximums[4] = {kMaxY4mDimension - 1, kMaxY4mDimension - 1, kMaxY4mDimension,
                                        kMaxY4mDimension};

// A whole number with an optional sign and nothing else.
bool ParseInteger(std::string_view text, int64_t* value) {
  // from_chars accepts a leading minus but not a plus, so the plus is stripped here; "+5" and "-5"
  // both parse, while "+" alone becomes empty and fails.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  // Spaces, trailing text and values beyond int64_t are all refused: from_chars reports an error
  // on overflow, and the end check catches leftovers, so "12px" gives false.
  const auto [last, status] = std::from_chars(text.data(), end, *value);
  return status == std::errc() && last == end;
}

std::string RangeText(int64_t minimum, int64_t maximum) {
  return "a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum);
}

// Two distinct messages tell the user whether the text was not a number at all or only out of
// bounds. With bounds 1 and 16, "x" is "not a whole number", while "0" is "out of range; it must
// be a whole number from 1 to 16". *value is written even when the range check fails.
bool ParseRangedValue(const std::string& option, std::string_view text, int64_t minimum, int64_t maximum,
                      int64_t* value, std::string* error) {
  if (!ParseInteger(text, value)) {
    *error = option + ": '" + std::string(text) + "' is not a whole number; it must be " + RangeText(minimum, maximum);
    return false;
  }
  if (*value < minimum || *value > maximum) {
    *error = option + ": '" + std::string(text) + "' is out of range; it must be " + RangeText(minimum, maximum);
    return false;
  }
  return true;
}

bool ParseRegion(std::string_view text, RegionOption* region, std::string* error) {
  struct Part {
    const char* name;
    int32_t RegionOption::*field;
  };
  constexpr Part kParts[] = {{"X", &RegionOption::x},
                             {"Y", &RegionOption::y},
                             {"W", &RegionOption::width},
                             {"H", &RegionOption::height}};
  std::string_view rest = text;
  // Each pass splits off one part, checks it against its own bounds and stores it, so a value
  // error names the part (X, Y, W or H) as well as the whole text.
  for (size_t i = 0; i < 4; ++i) {
    const size_t comma = rest.find(',');
    // Requires a comma after each of the first three parts and none after the fourth. "1,2,3"
    // fails at the third part (no comma), and "1,2,3,4,5" fails at the fourth (a comma remains).
    // "10,20,300,200" gives x 10, y 20, width 300, height 200.
    if ((i < 3) == (comma == std::string_view::npos)) {
      *error = "--region: '" + std::string(text) + "' must be X,Y,W,H (four whole numbers)";
      return false;
    }
    const std::string_view part = rest.substr(0, comma);
    // For the fourth part the comma is npos, so the substr above has already taken the whole rest.
    rest = i < 3 ? rest.substr(comma + 1) : std::string_view();
    const int32_t minimum = kRegionMinimums[i];
    const int32_t maximum = kRegionMaximums[i];
    int64_t value = 0;
    const bool whole = ParseInteger(part, &value);
    if (!whole || value < minimum || value > maximum) {
      *error = "--region: " + std::string(kParts[i].name) + " '" + std::string(part) + "' in '" + std::string(text) +
               (whole ? "' is out of range" : "' is not a whole number") + "; it must be " +
               RangeText(minimum, maximum);
      return false;
    }
    // Fields are stored as each part passes, so a later failure leaves the region partly written;
    // ParseToolOptions parses into a local copy and drops it on any error.
    region->*kParts[i].field = static_cast<int32_t>(value);
  }
  // given makes SettingsForFrame use these four fields instead of the whole frame.
  region->given = true;
  return true;
}

bool ParsePreview(std::string_view text, PreviewOption* preview, std::string* error) {
  const size_t colon = text.find(':');
  // Only the first colon splits, so the path may itself contain colons: "5:out:a.png" gives frame
  // 5 and path "out:a.png". An empty path is refused here; an empty frame number fails in
  // ParseRangedValue as not a whole number.
  if (colon == std::string_view::npos || colon + 1 == text.size()) {
    *error = "--preview: '" + std::string(text) + "' must be N:FILE.png (frame number, then the PNG file)";
    return false;
  }
  int64_t frame = 0;
  if (!ParseRangedValue("--preview", text.substr(0, colon), 0, INT32_MAX, &frame, error)) return false;
  // zoom is left alone, so --preview-zoom may come before or after --preview.
  preview->enabled = true;
  preview->frame = frame;
  preview->path = std::string(text.substr(colon + 1));
  return true;
}

// A:B, both frame numbers from 0, A <= B.
bool ParseFrameRange(std::string_view text, FrameRangeOption* range, std::string* error) {
  const size_t colon = text.find(':');
  int64_t first = 0;
  int64_t last = 0;
  // A second colon leaves text such as "2:3" for the last number, which then fails to parse, so
  // "1:2:3" is refused with the format message.
  if (colon == std::string_view::npos || !ParseInteger(text.substr(0, colon), &first) ||
      !ParseInteger(text.substr(colon + 1), &last) || first < 0 || last < 0) {
    *error = "--frames: '" + std::string(text) + "' must be A:B, the first and last frame to process (from 0)";
    return false;
  }
  // Equal ends are allowed: "7:7" processes frame 7 alone, while "10:5" is refused.
  if (first > last) {
    *error = "--frames: '" + std::string(text) +
             "' ends before it starts; the last frame must not come before the first";
    return false;
  }
  range->given = true;
  range->first = first;
  range->last = last;
  return true;
}

// A number from 0 to 1, written as a plain decimal.
bool ParseMinConfidence(const std::string& value, double* minConfidence, std::string* error) {
  double parsed = 0.0;
  const char* end = value.data() + value.size();
  // chars_format::fixed takes no exponent, so "5e-1" stops at the 'e' and fails the end check; a
  // leading plus is not accepted either.
  const auto [last, status] = std::from_chars(value.data(), end, parsed, std::chars_format::fixed);
  // The range test is negated so that NaN, which compares false both ways, is refused along with
  // infinities and anything outside 0 to 1.
  if (value.empty() || status != std::errc() || last != end || !(parsed >= 0.0 && parsed <= 1.0)) {
    *error = "--min-confidence: '" + value + "' must be a number from 0 to 1";
    return false;
  }
  *minConfidence = parsed;
  return true;
}

// Stores one option's value in *options. Repeating an option overwrites the earlier value, so the
// last occurrence wins for every value option.
bool ApplyValueOption(const std::string& name, const std::string& value, ToolOptions* options, std::string* error) {
  for (const ShiftOption& shift : kShiftOptions) {
    if (name != shift.name) continue;
    int64_t parsed = 0;
    // The bounds come from the track's entries in the tables, so each shift's range follows the
    // plug-in's own slider limits.
    if (!ParseRangedValue(name, value, kTrackBarMinimums[shift.track], kTrackBarMaximums[shift.track], &parsed,
                          error)) {
      return false;
    }
    options->shifts[shift.track] = static_cast<int32_t>(parsed);
    return true;
  }
  if (name == "--region") return ParseRegion(value, &options->region, error);
  if (name == "--preview") return ParsePreview(value, &options->preview, error);
  if (name == "--frames") return ParseFrameRange(value, &options->frames, error);
  if (name == "--output") {
    // "--output=" reaches this point with an empty value from TakeOptionValue and is refused; "-"
    // passes as a name.
    if (value.empty()) {
      *error = "--output needs a file name";
      return false;
    }
    options->output = value;
    return true;
  }
  if (name == "--timing") return ParseTimingOption(value, &options->timing, error);
  if (name == "--apply-to") return ParseApplyTo(value, &options->applyTo, error);
  if (name == "--min-confidence") return ParseMinConfidence(value, &options->minConfidence, error);
  if (name == "--preview-zoom") {
    int64_t zoom = 0;
    if (!ParseRangedValue(name, value, 1, kMaxPreviewZoom, &zoom, error)) return false;
    options->preview.zoom = static_cast<int32_t>(zoom);
    return true;
  }
  // --chroma-fields
  if (value == "yes" || value == "no") {
    // yes selects per-field chroma and no selects per-frame chroma; without the option the field
    // keeps its default, which ChromaPerField resolves.
    options->chromaFields = value == "yes" ? ChromaFieldsMode::kPerField : ChromaFieldsMode::kPerFrame;
    return true;
  }
  *error = name + ": '" + value + "' must be yes or no";
  return false;
}

bool IsValueOption(std::string_view name) {
  return std::find(std::begin(kValueOptions), std::end(kValueOptions), name) != std::end(kValueOptions);
}

}  // namespace

// Matching is exact and case-sensitive; "auto" maps to kFromTag, the timing taken from the
// stream's tag.
bool ParseTimingOption(const std::string& value, TimingOption* timing, std::string* error) {
  const struct {
    const char* name;
    TimingOption timing;
  } kTimings[] = {{"tff", TimingOption::kTopFirst},
                  {"bff", TimingOption::kBottomFirst},
                  {"progressive", TimingOption::kProgressive},
                  {"telecine", TimingOption::kTelecine},
                  {"auto", TimingOption::kFromTag}};
  for (const auto& known : kTimings) {
    if (value == known.name) {
      *timing = known.timing;
      return true;
    }
  }
  *error = "--timing: '" + value + "' must be tff, bff, progressive, telecine or auto";
  return false;
}

bool ParseApplyTo(const std::string& value, ApplyTo* applyTo, std::string* error) {
  if (value != "top" && value != "bottom") {
    *error = "--apply-to: '" + value + "' must be top or bottom";
    return false;
  }
  *applyTo = value == "top" ? ApplyTo::kTop : ApplyTo::kBottom;
  return true;
}

// With "--name=value" the value is everything after the first '=' and may be empty. Otherwise the
// next argument is taken whatever it looks like, and *i is moved past it, which is what lets
// "--top-v -4" pass a negative number. With no argument left it fails.
bool TakeOptionValue(const std::vector<std::string>& arguments, size_t* i, size_t equals, const std::string& name,
                     std::string* value, std::string* error) {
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

// Fills a local ToolOptions and copies it to *options only on success, so a failed parse leaves
// *options untouched. Errors are reported for the first bad argument in command-line order.
bool ParseToolOptions(const std::vector<std::string>& arguments, ToolOptions* options, std::string* error) {
  ToolOptions parsed;
  std::vector<std::string> positionals;
  std::string firstFilterOption;
  std::string firstAutoOnlyOption;
  bool optionsEnded = false;
  bool outputOptionGiven = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    // The two short forms users expect: -h and -o FILE.
    const std::string& argument = optionsEnded           ? arguments[i]
                                  : arguments[i] == "-h" ? std::string("--help")
                                  : arguments[i] == "-o" ? std::string("--output")
                                                         : arguments[i];
    // An argument is positional after "--", when it is exactly "-", or when it does not start with
    // "--". Before "--", any other text starting with a single dash is refused, so "-x" is an
    // error, while "--" followed by "-x" yields a positional "-x".
    if (optionsEnded || argument == "-" || argument.rfind("--", 0) != 0) {
      if (!optionsEnded && argument.size() > 1 && argument[0] == '-' && argument != "-") {
        *error = "unknown option '" + argument + "' (see --help)";
        return false;
      }
      positionals.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "--help") {
      parsed.command = ToolCommand::kHelp;
      continue;
    }
    if (argument == "--version") {
      // --help wins in either order: it always overwrites the command, and --version never
      // replaces it.
      if (parsed.command != ToolCommand::kHelp) parsed.command = ToolCommand::kVersion;
      continue;
    }
    // npos keeps the whole argument as the name; otherwise the name stops before the first '='.
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    // Recorded before the name is checked; it feeds only the demo error, which an unknown name
    // never reaches because it fails inside this loop.
    if (name != "--quiet" && firstFilterOption.empty()) firstFilterOption = name;
    outputOptionGiven |= name == "--output";
    if (firstAutoOnlyOption.empty() &&
        std::find(std::begin(kAutoOnlyOptions), std::end(kAutoOnlyOptions), name) != std::end(kAutoOnlyOptions)) {
      firstAutoOnlyOption = name;
    }

    bool matched = false;
    // The table's names are distinct, so at most one entry matches; a switch given twice just sets
    // its flag again.
    for (const SwitchOption& option : kSwitchOptions) {
      if (name != option.name) continue;
      if (equals != std::string::npos) {
        *error = name + " takes no value";
        return false;
      }
      parsed.*option.flag = true;
      matched = true;
    }
    if (matched) continue;
    if (!IsValueOption(name)) {
      *error = "unknown option '" + name + "' (see --help)";
      return false;
    }
    std::string value;
    if (!TakeOptionValue(arguments, &i, equals, name, &value, error)) return false;
    if (!ApplyValueOption(name, value, &parsed, error)) return false;
  }

  // Help and version skip every check that follows, though a malformed option has already failed
  // inside the loop.
  if (parsed.command == ToolCommand::kHelp || parsed.command == ToolCommand::kVersion) {
    *options = parsed;
    return true;
  }
  if (!positionals.empty() && positionals[0] == "demo") {
    parsed.command = ToolCommand::kDemo;
    // Every option except --quiet counts, so -o and --output are also refused for demo.
    if (!firstFilterOption.empty()) {
      *error = "demo uses its own settings and takes no option but --quiet, not '" + firstFilterOption + "'";
      return false;
    }
    if (positionals.size() > 2) {
      *error = "demo takes one directory, not also '" + positionals[2] + "'";
      return false;
    }
    if (positionals.size() == 2) parsed.demoDirectory = positionals[1];
    *options = parsed;
    return true;
  }
  // Checked after the loop, so "--timing tff --auto" is accepted just like "--auto --timing tff".
  if (!firstAutoOnlyOption.empty() && !parsed.autoShifts) {
    *error = firstAutoOnlyOption + " steers the estimate and acts only with --auto (or in zelvane estimate)";
    return false;
  }
  if (positionals.size() > 2) {
    *error = "too many arguments: '" + positionals[2] + "' (expected at most INPUT and OUTPUT)";
    return false;
  }
  if (positionals.size() >= 1) parsed.input = positionals[0];
  if (positionals.size() == 2) {
    // The positional OUTPUT conflicts with either spelling, -o or --output, because both set
    // outputOptionGiven.
    if (outputOptionGiven) {
      *error = "OUTPUT given twice: as -o '" + parsed.output + "' and as '" + positionals[1] + "'";
      return false;
    }
    parsed.output = positionals[1];
  }
  // Only a zoom other than 1 is caught, so "--preview-zoom 1" without --preview passes.
  if (parsed.preview.zoom != 1 && !parsed.preview.enabled) {
    *error = "--preview-zoom needs --preview N:FILE.png";
    return false;
  }
  *options = parsed;
  return true;
}

std::string ToolUsage() {
  const auto range = [](TrackBar track) {
    return std::to_string(kTrackBarMinimums[track]) + ".." + std::to_string(kTrackBarMaximums[track]);
  };
  std::string text =
      "Usage: zelvane [OPTIONS] [INPUT [OUTPUT]]\n"
      "       zelvane demo [DIR]\n"
      "       zelvane estimate [--json] [--apply-to top|bottom] [--timing T] [--preview FILE.png]\n"
      "                        [INPUT]\n"
      "\n"
      "Moves the top and bottom field of every frame of an interlaced Y4M stream\n"
      "independently, in 1/8 steps, to line them up. INPUT and OUTPUT are Y4M files;\n"
      "'-' (the default) is standard input or output.\n"
      "Formats (C tag): 420jpeg, 420paldv, 420mpeg2, 420, 422, 444, 411 (NTSC DV),\n"
      "mono at 8 bits; 420pN, 422pN, 444pN, monoN at N = 9 to 16 bits.\n"
      "\nShifts, in eighths (default 0):\n";
  for (const ShiftOption& shift : kShiftOptions) {
    char line[160];
    // %-11s and %-10s pad the name and the range text into columns; snprintf would cut off a line
    // longer than the 160-byte buffer.
    std::snprintf(line, sizeof line, "  %-11s N  %-10s %s\n", shift.name, range(shift.track).c_str(), shift.meaning);
    text += line;
  }
  text +=
      "\nRegion and switches:\n"
      "  --region X,Y,W,H  the rectangle the shifts apply to, in pixels: left X, top Y,\n"
      "                    width W, height H; any rectangle up to the frame (sides up\n"
      "                    to " + std::to_string(kMaxY4mDimension) + ", parts outside the frame are ignored).\n"
      "                    Default: the whole frame (not the plug-in's own 640x480\n"
      "                    default), at every frame size\n"
      "  --fill-edges      pixels whose source lies outside the region take the mean\n"
      "                    of the other field's rows above and below\n"
      "  --field-rate      one field per frame (double-rate material): the top field\n"
      "                    on even frames, the bottom field on odd frames (from 0)\n"
      "  --invert-parity   with --field-rate, swap the fields of even and odd frames\n"
      "  --show-region     show the region by inverting its colours\n"
      "\nTool:\n"
      "  -o, --output FILE write the output to FILE (the same as OUTPUT)\n"
      "  --frames A:B      process frames A to B only (from 0, both included); the\n"
      "                    other frames are copied unchanged\n"
      "  --chroma-fields yes|no  4:2:0 chroma per field (yes) or per frame (no);\n"
      "                    default: per frame for Ip streams, per field otherwise\n"
      "  --preview N:FILE.png    write frame N (from 0) as a PNG, input left, output\n"
      "                    right. Without OUTPUT on a terminal, or with OUTPUT\n"
      "                    /dev/null, reading stops after frame N\n"
      "  --preview-zoom K  enlarge the region in the preview K times (1..16, default 1)\n"
      "  --auto            estimate the four shifts from INPUT first (zelvane estimate),\n"
      "                    then filter with them; prints the choice on stderr\n"
      "  --timing T        with --auto: the field timing, tff, bff, progressive or\n"
      "                    telecine, taken as given; auto (default) reads the I tag\n"
      "  --apply-to FIELD  with --auto: correct the top or the bottom field (default\n"
      "                    bottom)\n"
      "  --min-confidence X  with --auto: below this confidence (0..1, default 0.5)\n"
      "                    filter nothing and write no output; print the best guess\n"
      "                    and the command that applies it, and exit with status 3\n"
      "  --quiet           no progress line on a terminal\n"
      "  -h, --help        this text\n"
      "  --version         the version\n"
      "\n"
      "zelvane demo [DIR] makes a misaligned interlaced clip, corrects it and writes\n"
      "input.y4m, output.y4m and before-after.png into DIR (default zelvane-demo).\n"
      "\n"
      "INPUT, OUTPUT and the preview must be different files. Ctrl-C (SIGINT) or\n"
      "SIGTERM stops after the frames in flight, leaving whole frames only; a second\n"
      "signal stops at once.\n"
      "\n"
      "Exit status: 0 success, 1 bad input or I/O failure, 2 bad command line,\n"
      "3 --auto not confident enough (nothing written), 130 / 143 stopped by\n"
      "SIGINT / SIGTERM.\n"
      "\n"
      "Examples:\n"
      "  ffmpeg -i in.mkv -f yuv4mpegpipe - | zelvane --bottom-h 3 \\\n"
      "    | ffmpeg -f yuv4mpegpipe -i - -c:v libx264 -flags +ildct+ilme out.mkv\n"
      "  zelvane --top-v -4 --fill-edges in.y4m out.y4m\n"
      "  zelvane --bottom-h -21 --preview 100:check.png --preview-zoom 2 in.y4m\n";
  return text;
}

std::string ToolVersion() { return "zelvane 1.1.0\n"; }

FilterSettings SettingsForFrame(const ToolOptions& options, int32_t width, int32_t height) {
  // Starts from the plug-in defaults, so any setting not named below keeps its default value.
  FilterSettings settings = PluginDefaultSettings();
  // options.shifts is indexed by track, as ApplyValueOption stores it, so slots 0 to 3 copy across
  // one to one.
  for (int32_t i = 0; i < 4; ++i) settings.track[i] = options.shifts[i];
  if (options.region.given) {
    settings.track[kTrackRegionLeft] = options.region.x;
    settings.track[kTrackRegionTop] = options.region.y;
    settings.track[kTrackRegionWidth] = options.region.width;
    settings.track[kTrackRegionHeight] = options.region.height;
  } else {
    settings.track[kTrackRegionLeft] = 0;
    settings.track[kTrackRegionTop] = 0;
    settings.track[kTrackRegionWidth] = width;
    settings.track[kTrackRegionHeight] = height;
  }
  // Each check takes 1 or 0 from its switch, overriding the plug-in default either way.
  settings.check[kCheckFillFromOtherField] = options.fillEdges ? 1 : 0;
  settings.check[kCheckOneFieldPerFrame] = options.fieldRate ? 1 : 0;
  settings.check[kCheckInvertFieldParity] = options.invertParity ? 1 : 0;
  settings.check[kCheckShowRegion] = options.showRegion ? 1 : 0;
  return settings;
}

bool ChromaPerField(const ToolOptions& options, const Y4mHeader& header) {
  switch (options.chromaFields) {
    case ChromaFieldsMode::kPerField:
      return true;
    case ChromaFieldsMode::kPerFrame:
      return false;
    case ChromaFieldsMode::kFromStream:
      break;
  }
  // With no explicit choice, only the progressive tag 'p' means per-frame chroma; any other
  // interlace letter means per-field chroma.
  return header.interlace != 'p';
}

std::vector<std::string> IneffectiveSettingWarnings(const ToolOptions& options, const Y4mHeader& header) {
  std::vector<std::string> warnings;
  const Y4mFormat& format = header.format;
  // Only the origin is tested: width and height are at least 1, so a region whose top-left pixel
  // lies inside the picture always covers it. In a 1920x1080 picture, 1920,0,64,64 warns, while
  // 1919,0,64,64 does not.
  if (options.region.given && (options.region.x >= format.width || options.region.y >= format.height)) {
    warnings.push_back("--region " + std::to_string(options.region.x) + "," + std::to_string(options.region.y) + "," +
                       std::to_string(options.region.width) + "," + std::to_string(options.region.height) +
                       " lies wholly outside the " + std::to_string(format.width) + "x" +
                       std::to_string(format.height) + " picture: nothing is shifted");
  }
  if (options.invertParity && !options.fieldRate) {
    warnings.push_back("--invert-parity acts only with --field-rate; it changes nothing here");
  }
  const bool shifts =
      std::any_of(std::begin(options.shifts), std::end(options.shifts), [](int32_t shift) { return shift != 0; });
  // Only the tag is checked; the shifts are still applied to even and odd rows as if they were two
  // fields.
  if (shifts && header.interlace == 'p') {
    warnings.push_back(
        "the stream is tagged progressive (Ip), yet field shifts are set: its even and odd rows are moved as two "
        "fields");
  }
  return warnings;
}
