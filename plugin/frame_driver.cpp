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
  FieldShift shifts[2];
  bool due[2];
  for (int32_t field = 0; field < 2; ++field) {
    const TrackBar horizontal = HorizontalShiftTrackBar(field);
    const TrackBar vertical = VerticalShiftTrackBar(field);
    shifts[field] = FieldShift{cache.cachedShift[horizontal], cache.cachedShift[vertical], &cache.kernel[horizontal],
                               &cache.kernel[vertical]};
    due[field] =
        (!oneFieldPerFrame || field == dueField) && (shifts[field].horizontal != 0 || shifts[field].vertical != 0);
  }
  // Each due field: the horizontal pass, then the vertical pass, fused row by row.
  if (due[0] && due[1]) {
    ShiftFieldsWithKernels(*instance, *frame, shifts);
  } else {
    for (int32_t field = 0; field < 2; ++field) {
      if (!due[field]) continue;
      ShiftFieldWithKernels(*instance, *frame, shifts[field].horizontal, shifts[field].vertical, field,
                            *shifts[field].horizontalKernel, *shifts[field].verticalKernel);
    }
  }

  if (instance->check[kCheckShowRegion] != 0 && instance->services->IsRangeDisplayAllowed(frame->editHandle) != 0) {
    ShowRange(instance, frame);
  }
  return 1;
}
