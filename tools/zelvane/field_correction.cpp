/*
 * Maps a bottom-field offset in eighths to the filter's four track-bar shifts, and prints the
 * shifts that are not 0 as options in kShiftOptionNames order.
 */
#include "tools/zelvane/field_correction.h"

#include <algorithm>

FieldCorrection CorrectionFor(int32_t rightEighths, int32_t downEighths, ApplyTo applyTo) {
  FieldCorrection correction;
  const int32_t limit = kTrackBarMaximums[kTrackBottomHorizontal];
  // Both axes clamp to the bottom-horizontal bar's maximum, so the vertical shift shares that
  // limit.
  const int32_t h = std::clamp(rightEighths, -limit, limit);
  const int32_t v = std::clamp(downEighths, -limit, limit);
  // Moving the bottom field back negates the offset; the top field follows with the same sign. For
  // example, 21 right and 3 down with kBottom give --bottom-h -21 --bottom-v -3.
  if (applyTo == ApplyTo::kBottom) {
    correction.shifts[kTrackBottomHorizontal] = -h;
    correction.shifts[kTrackBottomVertical] = -v;
  } else {
    correction.shifts[kTrackTopHorizontal] = h;
    correction.shifts[kTrackTopVertical] = v;
  }
  return correction;
}

std::string ShiftOptionsText(const int32_t shifts[4]) {
  std::string text;
  for (const ShiftOptionName& option : kShiftOptionNames) {
    if (shifts[option.track] == 0) continue;
    text += std::string(text.empty() ? "" : " ") + option.name + " " + std::to_string(shifts[option.track]);
  }
  return text;
}
