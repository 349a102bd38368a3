// The per-frame entry the FilterTable names.
#pragma once

#include <cstdint>

#include "host/host_interface.h"

// Shifts the due fields of the frame in place and shows the region if asked
// to. Always returns 1. A frame record that cannot describe a buffer (width or
// height below 1, stride below width, a null buffer) is left untouched.
int32_t ZELVANE_CDECL ProcessFrame(FilterInstance* instance, FrameInfo* frame);
