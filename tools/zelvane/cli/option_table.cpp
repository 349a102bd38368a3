/*
 * Holds the one option table shared by every command and the readers that turn each option's value
 * into a field of ToolOptions. Each row names an option, the command bits that take it, whether it
 * takes a value, its help section, its reader and its help lines. FindOption keeps only the rows
 * that carry the command's bit, so one name such as --frames or --preview can have a different
 * reader and help for the filter and for estimate. A reader that fails writes a message starting
 * with the option's name and returns false. OptionHelp builds the usage lines from the same rows,
 * in table order.
 */
#include "tools/zelvane/cli/option_table.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "plugin/settings.h"

namespace {

// ---- Value readers, shared by every option of a kind ----

// A whole number with an optional sign and nothing else.
bool ParseInteger(std::string_view text, int64_t* value) {
  // std::from_chars takes a '-' but not a '+', so one leading plus is removed here; a lone "+"
  // then becomes empty and is rejected on the next line.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  // On overflow from_chars reports result_out_of_range, and leading spaces or other non-digits
  // make it fail, so each of these cases returns false.
  const auto [last, status] = std::from_chars(text.data(), end, *value);
  // Requiring the parse to end at the end of the text rejects trailing text such as "12px" or "3
  // ".
  return status == std::errc() && last == end;
}

// For example RangeText(1, 4) gives "a whole number from 1 to 4", which every range message ends
// with.
std::string RangeText(int64_t minimum, int64_t maximum) {
  return "a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum);
}

// Both bounds are inclusive. Text that does not parse and a number outside the bounds get
// different messages; with bounds 0 and 10, "12" gives "NAME: '12' is out of range; it must be a
// whole number from 0 to 10". After an out-of-range failure *value still holds the parsed number.
bool ReadRanged(const std::string& option, std::string_view text, int64_t minimum, int64_t maximum, int64_t* value,
                std::string* error) {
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

// X,Y,W,H: any rectangle that can meet a frame; the tool is not bound by the
// host's 2048 slider range, only by the largest frame it reads.
bool ReadArea(const std::string& option, std::string_view text, PixelArea* area, std::string* error) {
  // Each piece's label, the PixelArea member it fills and its bounds, so that one loop can read X,
  // Y, W and H in order.
  struct Part {
    const char* name;
    int32_t PixelArea::*field;
    int32_t minimum;
    int32_t maximum;
  };
  // X and Y start at 0 and W and H at 1, so an empty rectangle is rejected; X+W and Y+H are not
  // checked against any frame size.
  constexpr Part kParts[] = {{"X", &PixelArea::x, 0, kMaxY4mDimension - 1},
                             {"Y", &PixelArea::y, 0, kMaxY4mDimension - 1},
                             {"W", &PixelArea::width, 1, kMaxY4mDimension},
                             {"H", &PixelArea::height, 1, kMaxY4mDimension}};
  std::string_view rest = text;
  for (size_t i = 0; i < 4; ++i) {
    const size_t comma = rest.find(',');
    // The first three pieces must each end at a comma and the fourth must not contain one. "1,2,3"
    // fails on the third piece, which has no comma after it, and "1,2,3,4,5" fails on the fourth,
    // which still does.
    if ((i < 3) == (comma == std::string_view::npos)) {
      *error = option + ": '" + std::string(text) + "' must be X,Y,W,H (four whole numbers)";
      return false;
    }
    const std::string_view part = rest.substr(0, comma);
    // After the fourth piece nothing is left to split.
    rest = i < 3 ? rest.substr(comma + 1) : std::string_view();
    int64_t value = 0;
    const bool whole = ParseInteger(part, &value);
    // An empty piece, as in "1,,3,4", fails ParseInteger and is reported as not a whole number.
    if (!whole || value < kParts[i].minimum || value > kParts[i].maximum) {
      *error = option + ": " + kParts[i].name + " '" + std::string(part) + "' in '" + std::string(text) +
               (whole ? "' is out of range" : "' is not a whole number") + "; it must be " +
               RangeText(kParts[i].minimum, kParts[i].maximum);
      return false;
    }
    // Pieces are stored as they pass, so when a later piece fails the earlier members have already
    // changed while given keeps its old value; ParseToolOptions discards the whole record on
    // failure.
    area->*kParts[i].field = static_cast<int32_t>(value);
  }
  // given records that the option appeared; PlaceOperands relies on it to require --preview with
  // --preview-area.
  area->given = true;
  return true;
}

// One reader serves all four shift options: the kShiftOptionNames entry whose name matches gives
// the track index, which chooses both the bounds (the plug-in's track bar limits) and the slot in
// shifts. A name with no entry returns true and changes nothing.
bool ReadShift(const std::string& name, const std::string& value, ToolOptions* options, std::string* error) {
  for (const ShiftOptionName& shift : kShiftOptionNames) {
    if (name != shift.name) continue;
    int64_t parsed = 0;
    if (!ReadRanged(name, value, kTrackBarMinimums[shift.track], kTrackBarMaximums[shift.track], &parsed, error)) {
      return false;
    }
    options->shifts[shift.track] = static_cast<int32_t>(parsed);
  }
  return true;
}

// --region and --preview-area share the X,Y,W,H rules and differ only in which area they fill.
bool ReadRegion(const std::string& name, const std::string& value, ToolOptions* options, std::string* error) {
  return ReadArea(name, value, &options->region, error);
}

bool ReadPreviewArea(const std::string& name, const std::string& value, ToolOptions* options, std::string* error) {
  return ReadArea(name, value, &options->preview.area, error);
}

// A:B, both frame numbers from 0, A <= B.
bool ReadFrameRange(const std::string& name, const std::string& value, ToolOptions* options, std::string* error) {
  // The text is split at its first colon only, so in "3:5:7" the second part "5:7" fails to parse.
  // A single frame is written as "10:10", and there is no upper bound apart from int64_t.
  const std::string_view text = value;
  const size_t colon = text.find(':');
  int64_t first = 0;
  int64_t last = 0;
  if (colon == std::string_view::npos || !ParseInteger(text.substr(0, colon), &first) ||
      !ParseInteger(text.substr(colon + 1), &last) || first < 0 || last < 0) {
    *error = name + ": '" + value + "' must be A:B, the first and last frame to process (from 0)";
    return false;
  }
  if (first > last) {
    *error = name + ": '" + value + "' ends before it starts; the last frame must not come before the first";
    return false;
  }
  options->frames = FrameRange{true, first, last};
  return true;
}

// The filter's N:FILE.png.
bool ReadFramePreview(const std::string& name, const std::string& value, ToolOptions* options, std::string* error) {
  // The split uses the first colon, so the file name may itself hold colons: "5:C:\x.png" gives
  // frame 5 and file "C:\x.png". "5:" is rejected here, and ":x.png" is rejected by ReadRanged
  // because its empty number is not a whole number.
  const size_t colon = value.find(':');
  if (colon == std::string::npos || colon + 1 == value.size()) {
    *error = name + ": '" + value + "' must be N:FILE.png (frame number, then the PNG file)";
    return false;
  }
  int64_t frame = 0;
  if (!ReadRanged(name, value.substr(0, colon), 0, INT32_MAX, &frame, error)) return false;
  // Setting enabled is what lets --preview-zoom and --preview-area pass the checks in
  // PlaceOperands.
  options->preview.enabled = true;
  options->preview.frame = frame;
  options->preview.path = value.substr(colon + 1);
  return true;
}

// The estimate's FILE.png.
bool ReadPreviewFile(const std::string& name, const std::string& value, ToolOptions* options, std::string* error) {
  // Only the path is set and frame is left unchanged. The value can be empty when it is written as
  // "--preview=".
  if (value.empty()) {
    *error = name + " needs a file name";
    return false;
  }
  options->preview.enabled = true;
  options->preview.path = value;
  return true;
}

bool ReadSettingsFile(const std::string& name, const std::string& value, ToolOptions* options, std::string* error) {
  if (value.empty()) {
    *error = name + " needs a file name";
    return false;
  }
  options->settingsPath = value;
  return true;
}

// zoomGiven tells an explicit zoom from the default; EstimateCommandSettingsFrom passes the zoom
// on only when it is set.
bool ReadZoom(const std::string& name, const std::string& value, ToolOptions* options, std::string* error) {
  int64_t zoom = 0;
  if (!ReadRanged(name, value, 1, kMaxPreviewZoom, &zoom, error)) return false;
  options->preview.zoom = static_cast<int32_t>(zoom);
  options->zoomGiven = true;
  return true;
}

bool ReadOutput(const std::string& name, const std::string& value, ToolOptions* options, std::string* error) {
  if (value.empty()) {
    *error = name + " needs a file name";
    return false;
  }
  options->output = value;
  return true;
}

// The match is exact and case-sensitive: "yes" chooses per field and "no" per frame.
bool ReadChromaFields(const std::string& name, const std::string& value, ToolOptions* options, std::string* error) {
  if (value != "yes" && value != "no") {
    *error = name + ": '" + value + "' must be yes or no";
    return false;
  }
  options->chromaFields = value == "yes" ? ChromaFieldsMode::kPerField : ChromaFieldsMode::kPerFrame;
  return true;
}

// Names must match exactly; "auto" maps to kFromTag, which is also the default in ToolOptions.
bool ReadTiming(const std::string& name, const std::string& value, ToolOptions* options, std::string* error) {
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
      options->timing = known.timing;
      return true;
    }
  }
  *error = name + ": '" + value + "' must be tff, bff, progressive, telecine or auto";
  return false;
}

bool ReadApplyTo(const std::string& name, const std::string& value, ToolOptions* options, std::string* error) {
  if (value != "top" && value != "bottom") {
    *error = name + ": '" + value + "' must be top or bottom";
    return false;
  }
  options->applyTo = value == "top" ? ApplyTo::kTop : ApplyTo::kBottom;
  return true;
}

// A number from 0 to 1, written as a plain decimal.
bool ReadConfidence(const std::string& name, const std::string& value, ToolOptions* options, std::string* error) {
  // chars_format::fixed rejects exponent forms such as "5e-1", and from_chars rejects a leading
  // '+', so "+0.5" fails. The negated range test also rejects a NaN, which no comparison is true
  // for.
  double parsed = 0.0;
  const char* end = value.data() + value.size();
  const auto [last, status] = std::from_chars(value.data(), end, parsed, std::chars_format::fixed);
  if (value.empty() || status != std::errc() || last != end || !(parsed >= 0.0 && parsed <= 1.0)) {
    *error = name + ": '" + value + "' must be a number from 0 to 1";
    return false;
  }
  options->minConfidence = parsed;
  return true;
}

// One reader for each bool member; the value is ignored because switch rows have no valueName, so
// ParseToolOptions always passes an empty value.
template <bool ToolOptions::*kFlag>
bool SetFlag(const std::string&, const std::string&, ToolOptions* options, std::string*) {
  options->*kFlag = true;
  return true;
}

// Used by --help, the one row taken by every command.
constexpr uint32_t kForAll = kForFilter | kForEstimate | kForDemo;

// ---- The table ----

const OptionSpec kOptions[] = {
    {"--top-h", 0, "N", kForFilter, false, HelpSection::kShifts, ReadShift,
     "top field, 1/8 pixel, positive moves right"},
    {"--top-v", 0, "N", kForFilter, false, HelpSection::kShifts, ReadShift,
     "top field, 1/8 field line, positive moves down"},
    {"--bottom-h", 0, "N", kForFilter, false, HelpSection::kShifts, ReadShift,
     "bottom field, 1/8 pixel, positive moves right"},
    {"--bottom-v", 0, "N", kForFilter, false, HelpSection::kShifts, ReadShift,
     "bottom field, 1/8 field line, positive moves down"},
    {"--region", 0, "X,Y,W,H", kForFilter, false, HelpSection::kRegion, ReadRegion,
     "the rectangle the shifts apply to, in pixels: left X, top Y,\n"
     "width W, height H; any rectangle up to the frame (sides up\n"
     "to 16384, parts outside the frame are ignored).\n"
     "Default: the whole frame (not the plug-in's own 640x480\n"
     "default), at every frame size"},
    {"--fill-edges", 0, nullptr, kForFilter, false, HelpSection::kRegion, SetFlag<&ToolOptions::fillEdges>,
     "pixels whose source lies outside the region take the mean\n"
     "of the other field's rows above and below"},
    {"--field-rate", 0, nullptr, kForFilter, false, HelpSection::kRegion, SetFlag<&ToolOptions::fieldRate>,
     "one field per frame (double-rate material): the top field\n"
     "on even frames, the bottom field on odd frames (from 0)"},
    {"--invert-parity", 0, nullptr, kForFilter, false, HelpSection::kRegion, SetFlag<&ToolOptions::invertParity>,
     "with --field-rate, swap the fields of even and odd frames"},
    {"--show-region", 0, nullptr, kForFilter, false, HelpSection::kRegion, SetFlag<&ToolOptions::showRegion>,
     "show the region by inverting its colours"},
    {"--output", 'o', "FILE", kForFilter, false, HelpSection::kTool, ReadOutput,
     "write the output to FILE (the same as OUTPUT)"},
    {"--frames", 0, "A:B", kForFilter, false, HelpSection::kTool, ReadFrameRange,
     "process frames A to B only (from 0, both included); the\n"
     "other frames are copied unchanged"},
    {"--frames", 0, "A:B", kForEstimate, false, HelpSection::kTool, ReadFrameRange,
     "measure frames A to B only (from 0, both included), one\n"
     "stretch of the clip, as the filter's --frames counts them"},
    {"--chroma-fields", 0, "yes|no", kForFilter, false, HelpSection::kTool, ReadChromaFields,
     "4:2:0 chroma per field (yes) or per frame (no);\n"
     "default: per frame for Ip streams, per field otherwise"},
    {"--preview", 0, "N:FILE.png", kForFilter, false, HelpSection::kTool, ReadFramePreview,
     "write frame N (from 0) as a PNG, input left, output\n"
     "right. Without OUTPUT on a terminal, or with OUTPUT\n"
     "/dev/null (NUL on Windows), reading stops after\n"
     "frame N"},
    {"--preview-zoom", 0, "K", kForFilter, false, HelpSection::kTool, ReadZoom,
     "enlarge the preview K times (1..16, default 1)"},
    {"--preview-area", 0, "X,Y,W,H", kForFilter, false, HelpSection::kTool, ReadPreviewArea,
     "show this part of the frame in the preview instead of\n"
     "the region; the region shifted stays as it is"},
    {"--json", 0, nullptr, kForEstimate, false, HelpSection::kTool, SetFlag<&ToolOptions::json>,
     "one JSON object on standard output: top-h, top-v,\n"
     "bottom-h, bottom-v (eighths), confidence, and details"},
    {"--preview", 0, "FILE.png", kForEstimate, false, HelpSection::kTool, ReadPreviewFile,
     "the most combed area of the frames measured, before\n"
     "(left) and after (right) the correction, zoomed"},
    {"--preview-zoom", 0, "K", kForEstimate, false, HelpSection::kTool, ReadZoom,
     "enlarge the preview K times (1..16, default 4)"},
    {"--auto", 0, nullptr, kForFilter, false, HelpSection::kTool, SetFlag<&ToolOptions::autoShifts>,
     "estimate the four shifts from INPUT first (zelvane estimate),\n"
     "then filter with them; prints the choice on stderr"},
    {"--timing", 0, "T", kForFilter, true, HelpSection::kTool, ReadTiming,
     "with --auto: the field timing, tff, bff, progressive or\n"
     "telecine, taken as given; auto (default) reads the I tag"},
    {"--timing", 0, "T", kForEstimate, false, HelpSection::kTool, ReadTiming,
     "the field timing: tff, bff, progressive or telecine,\n"
     "taken as given; auto (default) expects what the\n"
     "stream's I tag says and measures it"},
    {"--apply-to", 0, "FIELD", kForFilter, true, HelpSection::kTool, ReadApplyTo,
     "with --auto: correct the top or the bottom field (default\n"
     "bottom)"},
    {"--apply-to", 0, "FIELD", kForEstimate, false, HelpSection::kTool, ReadApplyTo,
     "put the correction on the top or the bottom field\n"
     "(default bottom)"},
    {"--scenes", 0, nullptr, kForFilter, true, HelpSection::kTool, SetFlag<&ToolOptions::scenes>,
     "with --auto: find where the misalignment changes and give\n"
     "each segment its own shifts (zelvane estimate --scenes);\n"
     "from a pipe, within the frames held to decide on"},
    {"--scenes", 0, nullptr, kForEstimate, false, HelpSection::kTool, SetFlag<&ToolOptions::scenes>,
     "find where the misalignment changes: every frame is read,\n"
     "and each segment between changes gets its own settings;\n"
     "black or too short segments are marked unknown"},
    {"--settings", 0, "FILE", kForFilter, false, HelpSection::kTool, ReadSettingsFile,
     "the shifts per segment from a JSON list, as estimate\n"
     "--scenes --json writes it: objects with \"first\", \"last\"\n"
     "and any of \"top-h\", \"top-v\", \"bottom-h\", \"bottom-v\";\n"
     "frames outside every segment are copied unchanged"},
    {"--min-confidence", 0, "X", kForFilter, true, HelpSection::kTool, ReadConfidence,
     "with --auto: below this confidence (0..1, default 0.5)\n"
     "filter nothing and write no output; print the best guess\n"
     "and the command that applies it, and exit with status 3"},
    {"--quiet", 0, nullptr, kForFilter | kForDemo, false, HelpSection::kTool, SetFlag<&ToolOptions::quiet>,
     "no progress line on a terminal"},
    {"--quiet", 0, nullptr, kForEstimate, false, HelpSection::kTool, SetFlag<&ToolOptions::quiet>,
     "no warnings on stderr (the report is the same)"},
    {"--help", 'h', nullptr, kForAll, false, HelpSection::kTool, SetFlag<&ToolOptions::help>, "this text"},
    {"--version", 0, nullptr, kForFilter, false, HelpSection::kTool, SetFlag<&ToolOptions::version>, "the version"},
};

// Filter is reached by the break, and so is any value the switch does not list; both get the
// filter bit.
uint32_t CommandBit(ToolCommand command) {
  switch (command) {
    case ToolCommand::kEstimate:
      return kForEstimate;
    case ToolCommand::kDemo:
      return kForDemo;
    case ToolCommand::kFilter:
      break;
  }
  return kForFilter;
}

// The long name must match exactly. The short form is only the two characters '-' and shortName,
// so "-ofile" does not match; rows with shortName 0 have no short form.
bool Named(const OptionSpec& option, const std::string& name) {
  return name == option.name ||
         (option.shortName != 0 && name.size() == 2 && name[0] == '-' && name[1] == option.shortName);
}

}  // namespace

// The array is static, so the pointer stays valid for the whole run.
const OptionSpec* OptionTable(size_t* count) {
  *count = std::size(kOptions);
  return kOptions;
}

// In this table each name has at most one row per command bit, so at most one row can match.
// ParseToolOptions looks up with the filter or estimate command only, because demo is chosen after
// all options are read.
const OptionSpec* FindOption(const std::string& name, ToolCommand command) {
  for (const OptionSpec& option : kOptions) {
    if ((option.commands & CommandBit(command)) != 0 && Named(option, name)) return &option;
  }
  return nullptr;
}

// Used only to tell the user that an option exists for some other command; it returns the first
// row with that name.
const OptionSpec* FindAnyOption(const std::string& name) {
  for (const OptionSpec& option : kOptions) {
    if (Named(option, name)) return &option;
  }
  return nullptr;
}

std::string OptionHelp(ToolCommand command, HelpSection section) {
  // Help text starts at this column on every line after an option's first.
  constexpr size_t kHelpColumn = 20;
  std::string text;
  for (const OptionSpec& option : kOptions) {
    if ((option.commands & CommandBit(command)) == 0 || option.section != section) continue;
    // A shift row gets a single formatted line that shows its track bar range instead of wrapped
    // help lines.
    if (section == HelpSection::kShifts) {
      // One line each: the name, N, the plug-in's range and the meaning.
      for (const ShiftOptionName& shift : kShiftOptionNames) {
        if (std::string(option.name) != shift.name) continue;
        const std::string range =
            std::to_string(kTrackBarMinimums[shift.track]) + ".." + std::to_string(kTrackBarMaximums[shift.track]);
        char line[160];
        // The name is padded to 11 columns and the range to 10, and snprintf cuts a line longer
        // than 159 characters.
        std::snprintf(line, sizeof line, "  %-11s N  %-10s %s\n", option.name, range.c_str(), option.help);
        text += line;
      }
      continue;
    }
    std::string head = "  ";
    // For example "  -o, --output FILE" is 19 characters; with the two spaces of the next step it
    // would pass column 20, so it gets just two spaces and its first help line starts at column
    // 21.
    if (option.shortName != 0) head += std::string("-") + option.shortName + ", ";
    head += option.name;
    if (option.valueName != nullptr) head += std::string(" ") + option.valueName;
    // A head shorter than the column, such as "  --fill-edges" (14 characters), is padded to
    // column 20; a longer head gets two spaces, and its continuation lines still start at column
    // 20.
    head += head.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - head.size(), ' ') : std::string(2, ' ');
    std::string_view help = option.help;
    bool first = true;
    // Each '\n'-separated piece becomes one output line. A trailing '\n' adds no empty line, and
    // an empty help string gives no line at all, so that option would not appear.
    while (!help.empty()) {
      const size_t newline = help.find('\n');
      text += (first ? head : std::string(kHelpColumn, ' ')) + std::string(help.substr(0, newline)) + "\n";
      // With no newline left, substr(0, npos) has taken the whole rest, and the loop ends.
      help = newline == std::string_view::npos ? std::string_view() : help.substr(newline + 1);
      first = false;
    }
  }
  return text;
}
