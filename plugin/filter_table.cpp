// The descriptor the host reads through the module's only export.
#include "host/host_interface.h"
#include "plugin/frame_driver.h"
#include "plugin/settings.h"

namespace {

// The host reads these arrays through non-const pointers in its own records;
// the module never writes them.
FilterTable g_filterTable = {
    kFilterTableFlags,
    0,
    0,
    "Zelvane",
    kTrackBarCount,
    kTrackBarLabels,
    kTrackBarDefaults,
    kTrackBarMinimums,
    kTrackBarMaximums,
    kCheckBoxCount,
    kCheckBoxLabels,
    kCheckBoxDefaults,
    ProcessFrame,
    {},
    "Zelvane 1.0",
    {},
};

}  // namespace

extern "C" ZELVANE_EXPORT FilterTable* ZELVANE_CDECL GetFilterTable() { return &g_filterTable; }
