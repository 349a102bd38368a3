#include "tools/zelvane/stream_filter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "shift/shift_region.h"
#include "tools/zelvane/file_safety.h"
#include "tools/zelvane/filter_host.h"
#include "tools/zelvane/interrupt_signals.h"
#include "tools/zelvane/pixel_conversion.h"
#include "tools/zelvane/platform/native_files.h"
#include "tools/zelvane/preview_png.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(250);

struct ProgressLine {
  bool enabled = false;
  int64_t expectedFrames = 0;  // 0: unknown
  Clock::time_point start;
  Clock::time_point lastUpdate;
  // The length of the line last shown, which a shorter one pads over.
  size_t shownLength = 0;
};

std::string MinutesAndSeconds(double seconds) {
  const int64_t whole = static_cast<int64_t>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(whole / 60),
                static_cast<long long>(whole % 60));
  return text;
}

// One line, rewritten in place: frames, rate and elapsed time, and with a
// known frame count the percentage and the time left. Only a carriage return
// and spaces over the rest of a longer earlier line: no escape sequences,
// which an old Windows console would print as they are.
void ShowProgress(ProgressLine* line, int64_t frames, bool force) {
  if (!line->enabled) return;
  const Clock::time_point now = Clock::now();
  if (!force && now - line->lastUpdate < kProgressInterval) return;
  line->lastUpdate = now;
  const double seconds = std::chrono::duration<double>(now - line->start).count();
  const double fps = seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;
  std::string text;
  if (line->expectedFrames > 0) {
    const int64_t expected = std::max(line->expectedFrames, frames);
    const int64_t percent = frames * 100 / expected;
    text = std::to_string(frames) + "/" + FrameCountText(expected) + "  " + std::to_string(percent) + "%";
    if (frames > 0 && frames < expected) {
      text += "  " + MinutesAndSeconds(seconds / static_cast<double>(frames) * static_cast<double>(expected - frames)) +
              " left";
    }
  } else {
    text = FrameCountText(frames);
  }
  char rate[64];
  std::snprintf(rate, sizeof rate, "  %.1f fps  %s", fps, MinutesAndSeconds(seconds).c_str());
  text = "zelvane: " + text + rate;
  const size_t length = text.size();
  if (length < line->shownLength) text.append(line->shownLength - length, ' ');
  line->shownLength = length;
  WriteText(stderr, "\r" + text);
  std::fflush(stderr);
}

void EndProgress(ProgressLine* line, int64_t frames) {
  if (!line->enabled) return;
  ShowProgress(line, frames, true);
  std::fputc('\n', stderr);
}

// The region the shifts work in, clipped to the frame as the engine clips it.
PixelRect ClippedRegion(const FilterSettings& settings, int32_t width, int32_t height) {
  const ShiftRegion region =
      ClipShiftRegion(settings.track[kTrackRegionTop], settings.track[kTrackRegionLeft],
                      settings.track[kTrackRegionHeight], settings.track[kTrackRegionWidth], width, height);
  PixelRect rect;
  rect.top = region.top;
  rect.left = region.left;
  rect.bottom = region.bottom;
  rect.right = region.right;
  return rect;
}

// What the preview shows: its own area where given, clipped to the frame,
// else the region the shifts work in.
PixelRect PreviewArea(const PreviewSetting& preview, const FilterSettings& settings, int32_t width, int32_t height) {
  if (!preview.area.given) return ClippedRegion(settings, width, height);
  PixelRect rect;
  rect.left = std::min(preview.area.x, width);
  rect.top = std::min(preview.area.y, height);
  rect.right = static_cast<int32_t>(std::min<int64_t>(int64_t{preview.area.x} + preview.area.width, width));
  rect.bottom = static_cast<int32_t>(std::min<int64_t>(int64_t{preview.area.y} + preview.area.height, height));
  return rect;
}

// Frames move through five stages, each on its own thread: reading,
// conversion to the host format, the plug-in (on the calling thread, so that
// its calls never overlap), conversion back, and writing. Frame n uses slot
// n mod the slot count; a slot belongs to the stage its `stage` names, and
// only the owner touches its data. Stage numbers change only under the lock.
enum Stage : int32_t { kReadStage, kToHostStage, kFilterStage, kFromHostStage, kWriteStage, kStageCount };
enum class SlotContent { kFrame, kEndOfStream, kError };

struct FrameSlot {
  int32_t stage = kReadStage;
  SlotContent content = SlotContent::kFrame;
  // Frames outside --frames pass through as read, unconverted; the preview
  // frame is converted (for its picture) even there.
  bool filtered = true;
  bool converted = true;
  // With segments, the one that holds the frame (-1: none).
  int64_t segment = -1;
  Y4mFrame y4m;
  std::vector<PixelYC> pixels;
  std::string error;  // the read error, for kError
};

struct FramePipeline {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<FrameSlot> slots;
  // Set by the first stage that fails; the others stop at their next frame.
  bool stopped = false;
  // Set once every stage but reading has ended.
  bool drained = false;
  std::string failure;
};

// Frames in flight: one per stage and one to spare, fewer when frames are so
// large that several would not fit comfortably in memory.
size_t SlotCount(const Y4mFormat& format) {
  constexpr size_t kBudget = size_t{512} << 20;
  const size_t slotBytes =
      Y4mFrameBytes(format) + static_cast<size_t>(format.width) * static_cast<size_t>(format.height) * sizeof(PixelYC);
  return std::clamp<size_t>(kBudget / slotBytes, 1, kStageCount + 1);
}

void Stop(FramePipeline* pipeline, const std::string& failure) {
  std::lock_guard<std::mutex> lock(pipeline->mutex);
  if (!pipeline->stopped) pipeline->failure = failure;
  pipeline->stopped = true;
  pipeline->changed.notify_all();
}

// Runs `work` on every frame that reaches `stage`, in frame order, and hands
// each slot on to the next stage. `work` returns false to stop the pipeline
// with the message it leaves in its argument. A slot that carries the end of
// the stream or a read error passes through untouched; the last stage turns a
// read error into the pipeline's failure.
using StageWork = std::function<bool(FrameSlot& slot, int64_t frameNumber, std::string* failure)>;

void RunStage(FramePipeline* pipeline, int32_t stage, const StageWork& work) {
  const size_t slotCount = pipeline->slots.size();
  try {
    for (int64_t frameNumber = 0;; ++frameNumber) {
      FrameSlot& slot = pipeline->slots[static_cast<size_t>(frameNumber) % slotCount];
      {
        std::unique_lock<std::mutex> lock(pipeline->mutex);
        pipeline->changed.wait(lock, [&] { return pipeline->stopped || slot.stage == stage; });
        if (pipeline->stopped) return;
      }
      const bool passing = stage != kReadStage && slot.content != SlotContent::kFrame;
      if (passing && stage == kWriteStage) {
        if (slot.content == SlotContent::kError) Stop(pipeline, slot.error);
        return;
      }
      std::string failure;
      if (!passing && !work(slot, frameNumber, &failure)) {
        Stop(pipeline, failure);
        return;
      }
      // Once handed on, the slot is the next stage's: read nothing after.
      const bool last = slot.content != SlotContent::kFrame;
      {
        std::lock_guard<std::mutex> lock(pipeline->mutex);
        slot.stage = (stage + 1) % kStageCount;
        pipeline->changed.notify_all();
      }
      if (last) return;
    }
  } catch (const std::bad_alloc&) {
    Stop(pipeline, "out of memory for frames of this size");
  }
}

bool FilterFrames(FrameSource* source, std::FILE* output, const FilterJob& job, const StreamFilterRun& run,
                  ProgressLine* progress, StreamFilterResult* result, std::string* error) {
  const Y4mHeader& header = source->input->header;
  const Y4mFormat& format = header.format;
  const FilterSettings settings = PluginSettingsForFrame(job, format.width, format.height);
  // Each segment's settings: the job's with the segment's shifts.
  std::vector<FilterSettings> segmentSettings;
  for (const SegmentShifts& segment : job.segments) {
    FilterJob segmentJob = job;
    std::copy_n(segment.shifts, 4, segmentJob.shifts);
    segmentSettings.push_back(PluginSettingsForFrame(segmentJob, format.width, format.height));
  }
  const ConversionPlan plan = MakeConversionPlan(format, ChromaPerField(job, header));
  const size_t pixelCount = static_cast<size_t>(format.width) * static_cast<size_t>(format.height);

  PixelRect previewRegion;
  if (job.preview.enabled) {
    previewRegion = PreviewArea(job.preview, settings, format.width, format.height);
    if (previewRegion.left >= previewRegion.right || previewRegion.top >= previewRegion.bottom) {
      *error = std::string("--preview: the ") + (job.preview.area.given ? "--preview-area" : "region") +
               " lies outside the " + std::to_string(format.width) + "x" + std::to_string(format.height) + " frame";
      return false;
    }
  }
  EnlargePipeBuffer(source->input->file);
  EnlargePipeBuffer(output);

  FramePipeline pipeline;
  pipeline.slots.resize(SlotCount(format));
  const StageWork readWork = [&](FrameSlot& slot, int64_t frameNumber, std::string*) {
    // A stop request ends the stream before the next frame; a read it cut
    // short drops the frame that had not fully arrived.
    const bool previewFrame = job.preview.enabled && frameNumber == job.preview.frame;
    if ((run.previewOnly && frameNumber > job.preview.frame) || InterruptSignal() != 0) {
      slot.content = SlotContent::kEndOfStream;
      return true;
    }
    const FrameReadResult read = ReadSourceFrame(source, &slot.y4m, &slot.error);
    slot.content = read == FrameReadResult::kFrame         ? SlotContent::kFrame
                   : read == FrameReadResult::kEndOfStream ? SlotContent::kEndOfStream
                                                           : SlotContent::kError;
    if (slot.content == SlotContent::kError && InterruptSignal() != 0) slot.content = SlotContent::kEndOfStream;
    slot.segment = job.segmentsGiven ? SegmentOfFrame(job.segments, frameNumber) : -1;
    const bool inRange = frameNumber >= job.frames.first && frameNumber <= job.frames.last &&
                         (!job.segmentsGiven || slot.segment >= 0);
    slot.filtered = inRange && (!run.previewOnly || previewFrame);
    slot.converted = slot.filtered || previewFrame;
    return true;
  };
  // Only the reading thread takes SIGINT and SIGTERM (see
  // interrupt_signals.h); it stays, waiting, until the pipeline has drained,
  // so that a signal during the last writes still reaches the handler.
  std::optional<InterruptsBlocked> blocked(std::in_place);
  std::thread reader([&] {
    UnblockInterruptsInThisThread();
    RunStage(&pipeline, kReadStage, readWork);
    std::unique_lock<std::mutex> lock(pipeline.mutex);
    pipeline.changed.wait(lock, [&] { return pipeline.drained; });
  });
  std::vector<std::thread> threads;
  threads.emplace_back(RunStage, &pipeline, kToHostStage, [&](FrameSlot& slot, int64_t, std::string*) {
    if (!slot.converted) return true;
    // Host pixels exist only once a whole frame has arrived.
    slot.pixels.resize(pixelCount);
    ConvertY4mToHost(plan, slot.y4m.data.data(), slot.pixels.data());
    return true;
  });
  threads.emplace_back(RunStage, &pipeline, kFromHostStage, [&](FrameSlot& slot, int64_t, std::string*) {
    if (slot.filtered) ConvertHostToY4m(plan, slot.pixels.data(), slot.y4m.data.data());
    return true;
  });
  threads.emplace_back(RunStage, &pipeline, kWriteStage,
                       [&](FrameSlot& slot, int64_t frameNumber, std::string* failure) {
                         // Flushed frame by frame: the output holds whole frames
                         // whenever a frame is not being written.
                         if (!WriteY4mFrame(output, slot.y4m, failure)) return false;
                         if (std::fflush(output) != 0) {
                           *failure = std::string("cannot write the output: ") + std::strerror(errno);
                           return false;
                         }
                         result->frames = frameNumber + 1;
                         ShowProgress(progress, result->frames, false);
                         return true;
                       });

  HostFrameBuffers host;
  std::vector<PixelYC> previewBefore;
  RunStage(&pipeline, kFilterStage, [&](FrameSlot& slot, int64_t frameNumber, std::string* failure) {
    if (!slot.converted) return true;
    if (host.temp.empty()) ResizeHostFrame(&host, format.width, format.height);
    host.edit.swap(slot.pixels);
    const bool previewHere = job.preview.enabled && frameNumber == job.preview.frame;
    if (previewHere) previewBefore = host.edit;
    if (slot.filtered) {
      RunPluginOnFrame(slot.segment >= 0 ? segmentSettings[static_cast<size_t>(slot.segment)] : settings, &host,
                       frameNumber);
    }
    host.edit.swap(slot.pixels);
    return !previewHere ||
           (RewindPreviewFile(run.preview, failure) &&
            WritePreviewPng(run.preview->file, job.preview.path, previewBefore.data(), slot.pixels.data(), format.width,
                            previewRegion, job.preview.zoom, failure));
  });
  for (std::thread& thread : threads) thread.join();
  {
    std::lock_guard<std::mutex> lock(pipeline.mutex);
    pipeline.drained = true;
    pipeline.changed.notify_all();
  }
  reader.join();
  blocked.reset();

  // A failure after a stop request (a reader downstream that the same Ctrl-C
  // ended, say) is part of the stop.
  result->interrupted = InterruptSignal() != 0;
  if (result->interrupted) return true;
  if (pipeline.stopped) {
    *error = pipeline.failure;
    return false;
  }
  if (job.preview.enabled && job.preview.frame >= result->frames) {
    *error = "--preview: frame " + std::to_string(job.preview.frame) + " does not exist; the stream has " +
             FrameCountText(result->frames);
    return false;
  }
  return true;
}

}  // namespace

bool FilterY4mStream(FrameSource* source, std::FILE* output, const FilterJob& job, const StreamFilterRun& run,
                     StreamFilterResult* result, std::string* error) {
  ProgressLine progress;
  progress.enabled = run.showProgress;
  progress.expectedFrames = run.expectedFrames;
  progress.start = Clock::now();
  progress.lastUpdate = progress.start;
  *result = StreamFilterResult{};
  StreamFilterRun claimed = run;
  PreviewFile preview;
  if (job.preview.enabled && run.preview == nullptr) {
    if (!ClaimPreviewFile(job.preview.path, &preview, error)) return false;
    claimed.preview = &preview;
  }
  bool ok = WriteY4mHeader(output, source->input->header, error) &&
            FilterFrames(source, output, job, claimed, &progress, result, error);
  EndProgress(&progress, result->frames);
  std::string releaseError;
  if (&preview == claimed.preview && !ReleasePreviewFile(&preview, &releaseError) && ok) {
    ok = false;
    *error = releaseError;
  }
  return ok;
}
