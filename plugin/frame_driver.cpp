#include "plugin/frame_driver.h"

#include "plugin/kernel_cache.h"
#include "plugin/settings.h"
#include "shift/cpu_level.h"
#include "shift/field_shift.h"
#include "shift/row_kernels.h"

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

FrameBuffers BuffersOf(const FrameInfo& frame) {
  return FrameBuffers{frame.edit, frame.temp, frame.width, frame.height, frame.stride};
}

// The frame's work for the engine, from the host's records, the cached shifts
// and kernels, and the row functions picked for this CPU.
ShiftJob BuildShiftJob(const FilterInstance& instance, const FrameInfo& frame, const KernelCache& cache) {
  const int32_t* track = instance.track;
  ShiftJob job{};
  job.frame = BuffersOf(frame);
  job.region = ClipShiftRegion(track[kTrackRegionTop], track[kTrackRegionLeft], track[kTrackRegionHeight],
                               track[kTrackRegionWidth], frame.width, frame.height);
  job.fillFromOtherField = instance.check[kCheckFillFromOtherField] != 0;
  const bool oneFieldPerFrame = instance.check[kCheckOneFieldPerFrame] != 0;
  const int32_t dueField = DueField(instance, frame);
  for (int32_t field = 0; field < 2; ++field) {
    const TrackBar horizontal = HorizontalShiftTrackBar(field);
    const TrackBar vertical = VerticalShiftTrackBar(field);
    const int32_t horizontalShift = cache.cachedShift[horizontal];
    const int32_t verticalShift = cache.cachedShift[vertical];
    // A field whose shifts are both 0 costs nothing: it is not even copied
    // through the temp buffer.
    job.field[field] = FieldShiftJob{
        (!oneFieldPerFrame || field == dueField) && (horizontalShift != 0 || verticalShift != 0),
        SplitShift(horizontalShift), SplitShift(verticalShift), cache.weights[horizontal], cache.weights[vertical]};
  }
  job.kernels = &BestRowKernels(CpuLevelCap());
  return job;
}

}  // namespace

KernelCache& ModuleKernelCache() { return g_kernelCache; }

void RefreshKernelCache(KernelCache& cache, const int32_t* track) {
  for (int32_t setting = 0; setting < 4; ++setting) {
    if (track[setting] == cache.cachedShift[setting]) continue;
    BuildShiftKernel(&cache.kernel[setting], track[setting]);
    cache.weights[setting] = PackInterpolationWeights(cache.kernel[setting]);
    cache.cachedShift[setting] = track[setting];
  }
}

int32_t ShowRange(const FilterInstance* instance, const FrameInfo* frame) {
  const int32_t* track = instance->track;
  ShowRegion(BuffersOf(*frame), track[kTrackRegionTop], track[kTrackRegionLeft], track[kTrackRegionHeight],
             track[kTrackRegionWidth], BestRowKernels(CpuLevelCap()));
  return 0;
}

int32_t ZELVANE_CDECL ProcessFrame(FilterInstance* instance, FrameInfo* frame) {
  if (!DescribesBuffers(*frame)) return 1;
  KernelCache& cache = ModuleKernelCache();
  RefreshKernelCache(cache, instance->track);
  ShiftFields(BuildShiftJob(*instance, *frame, cache));
  if (instance->check[kCheckShowRegion] != 0 && instance->services->IsRangeDisplayAllowed(frame->editHandle) != 0) {
    ShowRange(instance, frame);
  }
  return 1;
}
