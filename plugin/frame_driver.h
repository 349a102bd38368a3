// The per-frame entry the FilterTable names, and the region display it runs.
#pragma once

#include <cstdint>

#include "host/host_interface.h"

// Shifts the due fields of the frame in place and shows the region if asked
// to. Always returns 1. A frame record that cannot describe a buffer (width or
// height below 1, stride below width, a null buffer) is left untouched.
int32_t ZELVANE_CDECL ProcessFrame(FilterInstance* instance, FrameInfo* frame);

// Inverts the rectangle of track bars 4 to 7 in the edit buffer, its far
// bounds inclusive, clipped to the frame. Returns 0.
int32_t ShowRange(const FilterInstance* instance, const FrameInfo* frame);
