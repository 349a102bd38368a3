#include "tools/zelvane/filter_host.h"

#include <algorithm>

namespace {

// The fifth host service: this host shows the region on every frame it is
// asked for.
int32_t ZELVANE_CDECL AllowRangeDisplay(void* /*editHandle*/) { return 1; }

}  // namespace

FilterSettings PluginDefaultSettings() {
  const FilterTable* table = GetFilterTable();
  FilterSettings settings;
  std::copy_n(table->trackDefaults, kTrackBarCount, settings.track);
  std::copy_n(table->checkDefaults, kCheckBoxCount, settings.check);
  return settings;
}

void ResizeHostFrame(HostFrameBuffers* frame, int32_t width, int32_t height) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  frame->width = width;
  frame->height = height;
  frame->edit.resize(pixels);
  frame->temp.resize(pixels);
}

void RunPluginOnFrame(const FilterSettings& settings, HostFrameBuffers* frame, int64_t frameNumber) {
  HostServices services{};
  services.IsRangeDisplayAllowed = AllowRangeDisplay;

  FilterInstance instance{};
  instance.track = settings.track;
  instance.check = settings.check;
  instance.services = &services;

  FrameInfo info{};
  info.flags = 0;
  info.edit = frame->edit.data();
  info.temp = frame->temp.data();
  info.width = frame->width;
  info.height = frame->height;
  info.stride = frame->width;
  // Only bit 0 is read; the low 31 bits keep the parity of any stream position.
  info.frameNumber = static_cast<int32_t>(frameNumber & 0x7fffffff);
  info.editHandle = frame;

  GetFilterTable()->processFrame(&instance, &info);
}
