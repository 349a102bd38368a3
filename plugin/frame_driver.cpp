#include "plugin/frame_driver.h"

#include "plugin/kernel_cache.h"
#include "plugin/settings.h"
#include "shift/field_shift.h"

namespace {

KernelCache g_kernelCache;  // zero-initialised at load

bool DescribesBuffers(const FrameInfo& frame) {
  return frame.width >= 1 && frame.height >= 1 && frame.stride >= frame.width && frame.edit != nullptr &&
         frame.temp != nullptr;
}

// The field a one-field-per-frame frame processes: the frame number's parity,
// inverted by the host's flag and again by the parity check box.
int32_t DueField(const FilterInstance& instance, const FrameInfo& frame) {
  int32_t parity = frame.frameNumber & 1;
  if ((frame.flags & kFrameFlagInvertParity) != 0) parity ^= 1;
  if (instance.check[kCheckInvertFieldParity] != 0) parity ^= 1;
  return parity;
}

}  // namespace

KernelCache& ModuleKernelCache() { return g_kernelCache; }

void RefreshKernelCache(KernelCache& cache, const int32_t* track) {
  for (int32_t setting = 0; setting < 4; ++setting) {
    if (track[setting] == cache.cachedShift[setting]) continue;
    BuildShiftKernel(&cache.kernel[setting], track[setting]);
    cache.cachedShift[setting] = track[setting];
  }
}

int32_t ZELVANE_CDECL ProcessFrame(FilterInstance* instance, FrameInfo* frame) {
  if (!DescribesBuffers(*frame)) return 1;
  KernelCache& cache = ModuleKernelCache();
  RefreshKernelCache(cache, instance->track);

  const bool oneFieldPerFrame = instance->check[kCheckOneFieldPerFrame] != 0;
  const int32_t dueField = DueField(*instance, *frame);
  for (int32_t field = 0; field < 2; ++field) {
    if (oneFieldPerFrame && field != dueField) continue;
    const int32_t horizontal = cache.cachedShift[HorizontalShiftTrackBar(field)];
    const int32_t vertical = cache.cachedShift[VerticalShiftTrackBar(field)];
    if (horizontal == 0 && vertical == 0) continue;
    // The horizontal pass, then the vertical pass, fused row by row.
    ShiftFieldWithKernels(*instance, *frame, horizontal, vertical, field,
                          cache.kernel[HorizontalShiftTrackBar(field)], cache.kernel[VerticalShiftTrackBar(field)]);
  }

  if (instance->check[kCheckShowRegion] != 0 && instance->services->IsRangeDisplayAllowed(frame->editHandle) != 0) {
    ShowRange(instance, frame);
  }
  return 1;
}
