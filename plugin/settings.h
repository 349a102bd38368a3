// The filter's eight track bars and four check boxes: index, label, range,
// default. The host stores the values and hands them over on every frame.
#pragma once

#include <cstdint>

enum TrackBar : int32_t {
  kTrackTopVertical = 0,     // 1/8 field line, positive moves down
  kTrackTopHorizontal = 1,   // 1/8 pixel, positive moves right
  kTrackBottomVertical = 2,
  kTrackBottomHorizontal = 3,
  kTrackRegionTop = 4,       // frame rows
  kTrackRegionLeft = 5,      // pixels
  kTrackRegionHeight = 6,    // frame rows
  kTrackRegionWidth = 7,     // pixels
  kTrackBarCount = 8,
};

enum CheckBox : int32_t {
  kCheckFillFromOtherField = 0,
  kCheckOneFieldPerFrame = 1,
  kCheckInvertFieldParity = 2,
  kCheckShowRegion = 3,
  kCheckBoxCount = 4,
};

// Labels are code page 932 bytes, zero-terminated.
extern const char* const kTrackBarLabels[kTrackBarCount];
extern const char* const kCheckBoxLabels[kCheckBoxCount];

extern const int32_t kTrackBarDefaults[kTrackBarCount];
extern const int32_t kTrackBarMinimums[kTrackBarCount];
extern const int32_t kTrackBarMaximums[kTrackBarCount];
extern const int32_t kCheckBoxDefaults[kCheckBoxCount];

// The track bar holding each field's shifts.
constexpr TrackBar HorizontalShiftTrackBar(int32_t field) {
  return field == 0 ? kTrackTopHorizontal : kTrackBottomHorizontal;
}
constexpr TrackBar VerticalShiftTrackBar(int32_t field) {
  return field == 0 ? kTrackTopVertical : kTrackBottomVertical;
}
