// Records exchanged with the host video editor, laid out byte for byte as the
// host builds them on 32-bit x86. On 64-bit builds the same records keep their
// field order with natural alignment, so that the plug-in can be driven and
// tested natively; only the 32-bit layout is a binary contract.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__i386__) || defined(_M_IX86)
#define ZELVANE_CDECL __attribute__((cdecl))
#else
#define ZELVANE_CDECL
#endif

#if defined(_WIN32)
#define ZELVANE_EXPORT
#else
#define ZELVANE_EXPORT __attribute__((visibility("default")))
#endif

// One pixel of the host's frame buffers. Arithmetic is done in 32 bits and
// stored back as the low 16 bits, never clamped.
struct PixelYC {
  int16_t y;
  int16_t cb;
  int16_t cr;
};

// The host's table of service routines. Only the fifth entry is called.
struct HostServices {
  void* reserved[4];
  // Non-zero when the range display may be drawn on the frame whose edit
  // handle is passed.
  int32_t(ZELVANE_CDECL* IsRangeDisplayAllowed)(void* editHandle);
};

// The host's record of the filter; the plug-in reads three fields and writes none.
struct FilterInstance {
  uint32_t reserved0[17];
  const int32_t* track;  // eight track-bar values, see plugin/settings.h
  const int32_t* check;  // four check-box values, 0 off, anything else on
  uint32_t reserved1[5];
  HostServices* services;
};

// The host's record of one frame, valid only during ProcessFrame.
struct FrameInfo {
  uint32_t flags;  // only kFrameFlagInvertParity is read
  PixelYC* edit;   // the frame on entry, the result on return
  PixelYC* temp;   // scratch of the same geometry
  int32_t width;   // picture pixels per row
  int32_t height;  // rows
  int32_t stride;  // pixels per row of both buffers, at least width
  uint32_t reserved0;
  int32_t frameNumber;  // only bit 0 is used
  uint32_t reserved1[7];
  void* editHandle;  // opaque, handed back to the host's services
};

constexpr uint32_t kFrameFlagInvertParity = 0x00010000u;

struct FilterTable;
using ProcessFrameEntry = int32_t(ZELVANE_CDECL*)(FilterInstance* instance, FrameInfo* frame);

// The descriptor the host reads after loading the module: 35 32-bit fields.
struct FilterTable {
  uint32_t flags;
  int32_t reserved0;
  int32_t reserved1;
  const char* name;
  int32_t trackCount;
  const char* const* trackLabels;
  const int32_t* trackDefaults;
  const int32_t* trackMinimums;
  const int32_t* trackMaximums;
  int32_t checkCount;
  const char* const* checkLabels;
  const int32_t* checkDefaults;
  ProcessFrameEntry processFrame;
  uint32_t reserved2[8];
  const char* information;
  uint32_t reserved3[13];
};

constexpr uint32_t kFilterTableFlags = 0x00040000u;

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(void*) == 4);
static_assert(sizeof(PixelYC) == 6);
static_assert(offsetof(FilterInstance, track) == 68);
static_assert(offsetof(FilterInstance, check) == 72);
static_assert(offsetof(FilterInstance, services) == 96);
static_assert(offsetof(HostServices, IsRangeDisplayAllowed) == 16);
static_assert(offsetof(FrameInfo, flags) == 0);
static_assert(offsetof(FrameInfo, edit) == 4);
static_assert(offsetof(FrameInfo, temp) == 8);
static_assert(offsetof(FrameInfo, width) == 12);
static_assert(offsetof(FrameInfo, height) == 16);
static_assert(offsetof(FrameInfo, stride) == 20);
static_assert(offsetof(FrameInfo, frameNumber) == 28);
static_assert(offsetof(FrameInfo, editHandle) == 60);
static_assert(offsetof(FilterTable, flags) == 0);
static_assert(offsetof(FilterTable, reserved0) == 4);
static_assert(offsetof(FilterTable, reserved1) == 8);
static_assert(offsetof(FilterTable, name) == 12);
static_assert(offsetof(FilterTable, trackCount) == 16);
static_assert(offsetof(FilterTable, trackLabels) == 20);
static_assert(offsetof(FilterTable, trackDefaults) == 24);
static_assert(offsetof(FilterTable, trackMinimums) == 28);
static_assert(offsetof(FilterTable, trackMaximums) == 32);
static_assert(offsetof(FilterTable, checkCount) == 36);
static_assert(offsetof(FilterTable, checkLabels) == 40);
static_assert(offsetof(FilterTable, checkDefaults) == 44);
static_assert(offsetof(FilterTable, processFrame) == 48);
static_assert(offsetof(FilterTable, reserved2) == 52);
static_assert(offsetof(FilterTable, information) == 84);
static_assert(offsetof(FilterTable, reserved3) == 88);
static_assert(sizeof(FilterTable) == 140);
#endif

extern "C" {
// The module's only export: the address of the static FilterTable, the same on every call.
ZELVANE_EXPORT FilterTable* ZELVANE_CDECL GetFilterTable();
}
