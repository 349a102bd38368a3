/*
 * Turns the text of a --settings file into SegmentShifts, checking each segment's frame bounds,
 * order and four shift values. ReadSegmentSettingsFile reads the whole file into memory, hands it
 * to ParseSegmentSettings and prefixes any message with the option and path. ReadWhole checks one
 * member and returns a fragment that the caller prefixes with the segment number. The first fault
 * stops parsing.
 */
#include "tools/zelvane/filter_command/segment_settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "plugin/settings.h"
#include "tools/zelvane/field_correction.h"
#include "tools/zelvane/platform/native_files.h"

namespace {

// A whole number member within [minimum, maximum]; `fallback` when missing.
bool ReadWhole(const nlohmann::json& object, const char* key, int64_t minimum, int64_t maximum, bool required,
               int64_t fallback, int64_t* value, std::string* error) {
  // A missing member fails only when it is required; otherwise it takes the fallback.
  const auto found = object.find(key);
  if (found == object.end()) {
    if (required) {
      *error = std::string("has no \"") + key + "\"";
      return false;
    }
    *value = fallback;
    return true;
  }
  // Floating-point values such as 3.0 and numeric strings such as "3" are refused, not rounded or
  // converted.
  if (!found->is_number_integer()) {
    *error = std::string("\"") + key + "\" is " + found->dump() + ", not a whole number";
    return false;
  }
  *value = found->get<int64_t>();
  // Both bounds are inclusive: with 0 to INT64_MAX, -1 is refused and 0 is accepted.
  if (*value < minimum || *value > maximum) {
    *error = std::string("\"") + key + "\" is " + std::to_string(*value) + ", out of range; it must be from " +
             std::to_string(minimum) + " to " + std::to_string(maximum);
    return false;
  }
  return true;
}

}  // namespace

bool ParseSegmentSettings(const std::string& text, std::vector<SegmentShifts>* segments, std::string* error) {
  // With exceptions turned off, malformed text gives a discarded value instead of throwing.
  const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  if (list.is_discarded()) {
    *error = "is not JSON";
    return false;
  }
  if (!list.is_array()) {
    *error = "must be a JSON list of segments ([{\"first\": A, \"last\": B, ...}, ...])";
    return false;
  }
  // On failure, the vector keeps the segments parsed before the fault.
  segments->clear();
  for (size_t i = 0; i < list.size(); ++i) {
    const nlohmann::json& object = list[i];
    // Segments are numbered from 1 in messages.
    const std::string where = "segment " + std::to_string(i + 1) + " ";
    std::string fault;
    if (!object.is_object()) {
      *error = where + "is not an object";
      return false;
    }
    SegmentShifts segment;
    if (!ReadWhole(object, "first", 0, INT64_MAX, true, 0, &segment.first, &fault) ||
        !ReadWhole(object, "last", 0, INT64_MAX, true, 0, &segment.last, &fault)) {
      *error = where + fault;
      return false;
    }
    // A one-frame segment, with first equal to last, is accepted.
    if (segment.last < segment.first) {
      *error = where + "ends before it starts (\"first\" " + std::to_string(segment.first) + ", \"last\" " +
               std::to_string(segment.last) + ")";
      return false;
    }
    // After 0..99, a segment starting at 99 is refused and one at 100 or later is accepted, so
    // gaps are allowed.
    if (!segments->empty() && segment.first <= segments->back().last) {
      *error = where + "(frames " + std::to_string(segment.first) + " to " + std::to_string(segment.last) +
               ") does not start after the segment before it ends (frame " + std::to_string(segments->back().last) +
               "); segments must be in frame order without overlapping";
      return false;
    }
    // Each shift is optional and defaults to 0; its range comes from the plug-in's tables for that
    // track.
    for (const ShiftOptionName& shift : kShiftOptionNames) {
      int64_t value = 0;
      // "--top-h" is "top-h" in the list.
      if (!ReadWhole(object, shift.name + 2, kTrackBarMinimums[shift.track], kTrackBarMaximums[shift.track], false, 0,
                     &value, &fault)) {
        *error = where + fault;
        return false;
      }
      segment.shifts[shift.track] = static_cast<int32_t>(value);
    }
    segments->push_back(segment);
  }
  return true;
}

bool ReadSegmentSettingsFile(const std::string& path, std::vector<SegmentShifts>* segments, std::string* error) {
  std::FILE* file = OpenNativeFile(path, "rb");
  if (file == nullptr) {
    *error = "--settings: cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::string text;
  // Reads in 64 KiB chunks until fread returns 0; ferror then tells a read failure from the end of
  // the file.
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  // The file is closed before the error check, so it is closed on both paths.
  std::fclose(file);
  if (failed) {
    *error = "--settings: cannot read '" + path + "'";
    return false;
  }
  if (!ParseSegmentSettings(text, segments, error)) {
    *error = "--settings " + path + ": " + *error;
    return false;
  }
  return true;
}
