// From a misalignment of the fields to the filter's shifts that undo it: the
// one mapping the estimate, --auto and the demo share.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/settings.h"

// The field the correction moves.
enum class ApplyTo { kBottom, kTop };

// Shifts in eighths, indexed like the plug-in's track bars 0 to 3.
struct FieldCorrection {
  int32_t shifts[4] = {};
};

// The shifts that move the chosen field onto the other when the bottom
// field's picture sits `rightEighths` right and `downEighths` down of where it
// belongs: the bottom field moves back, or the top field follows it. Each
// shift is clamped to the plug-in's range.
FieldCorrection CorrectionFor(int32_t rightEighths, int32_t downEighths, ApplyTo applyTo);

// The shift options by track bar, in the order the tool prints them.
struct ShiftOptionName {
  const char* name;
  TrackBar track;
};
inline constexpr ShiftOptionName kShiftOptionNames[] = {{"--top-h", kTrackTopHorizontal},
                                                        {"--top-v", kTrackTopVertical},
                                                        {"--bottom-h", kTrackBottomHorizontal},
                                                        {"--bottom-v", kTrackBottomVertical}};

// The shifts that are not 0 as filter options ("--bottom-h -21 --bottom-v -3");
// empty when all are 0.
std::string ShiftOptionsText(const int32_t shifts[4]);
