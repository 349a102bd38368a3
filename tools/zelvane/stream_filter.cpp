#include "tools/zelvane/stream_filter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "shift/shift_region.h"
#include "tools/zelvane/filter_host.h"
#include "tools/zelvane/pixel_conversion.h"
#include "tools/zelvane/preview_png.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(250);

struct ProgressLine {
  bool enabled = false;
  Clock::time_point start;
  Clock::time_point lastUpdate;
};

void ShowProgress(ProgressLine* line, int64_t frames, bool force) {
  if (!line->enabled) return;
  const Clock::time_point now = Clock::now();
  if (!force && now - line->lastUpdate < kProgressInterval) return;
  line->lastUpdate = now;
  const double seconds = std::chrono::duration<double>(now - line->start).count();
  const double fps = seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;
  const int64_t tenths = static_cast<int64_t>(seconds * 10);
  std::fprintf(stderr, "\rzelvane: %lld frames  %.1f fps  %lld:%02lld.%lld ", static_cast<long long>(frames), fps,
               static_cast<long long>(tenths / 600), static_cast<long long>(tenths / 10 % 60),
               static_cast<long long>(tenths % 10));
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
  std::string failure;
};

// Frames in flight: one per stage and one to spare, fewer when frames are so
// large that several would not fit comfortably in memory.
size_t SlotCount(const Y4mFormat& format) {
  constexpr size_t kBudget = size_t{512} << 20;
  const size_t slotBytes = Y4mFrameBytes(format) +
                           static_cast<size_t>(format.width) * static_cast<size_t>(format.height) * sizeof(PixelYC);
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

// Pipes carry whole frames in fewer round trips with a larger buffer; for
// anything but a pipe, or beyond the system's limit, this does nothing.
void EnlargePipeBuffer(std::FILE* file) {
  constexpr int kPipeBytes = 1 << 20;
  const int descriptor = fileno(file);
  if (descriptor >= 0 && fcntl(descriptor, F_GETPIPE_SZ) > 0 && fcntl(descriptor, F_GETPIPE_SZ) < kPipeBytes) {
    fcntl(descriptor, F_SETPIPE_SZ, kPipeBytes);
  }
}

bool FilterFrames(std::FILE* input, const Y4mHeader& header, std::FILE* output, const ToolOptions& options,
                  ProgressLine* progress, StreamFilterResult* result, std::string* error) {
  const Y4mFormat& format = header.format;
  const FilterSettings settings = SettingsForFrame(options, format.width, format.height);
  const ConversionPlan plan = MakeConversionPlan(format, ChromaPerField(options, header));
  const size_t pixelCount = static_cast<size_t>(format.width) * static_cast<size_t>(format.height);

  PixelRect previewRegion;
  if (options.preview.enabled) {
    previewRegion = ClippedRegion(settings, format.width, format.height);
    if (previewRegion.left >= previewRegion.right || previewRegion.top >= previewRegion.bottom) {
      *error = "--preview: the region lies outside the " + std::to_string(format.width) + "x" +
               std::to_string(format.height) + " frame";
      return false;
    }
  }
  EnlargePipeBuffer(input);
  EnlargePipeBuffer(output);

  FramePipeline pipeline;
  pipeline.slots.resize(SlotCount(format));
  std::vector<std::thread> threads;
  threads.emplace_back(RunStage, &pipeline, kReadStage,
                       [&](FrameSlot& slot, int64_t frameNumber, std::string*) {
                         const FrameReadResult read =
                             ReadY4mFrame(input, header, frameNumber, &slot.y4m, &slot.error);
                         slot.content = read == FrameReadResult::kFrame         ? SlotContent::kFrame
                                        : read == FrameReadResult::kEndOfStream ? SlotContent::kEndOfStream
                                                                                : SlotContent::kError;
                         return true;
                       });
  threads.emplace_back(RunStage, &pipeline,
                       kToHostStage, [&](FrameSlot& slot, int64_t, std::string*) {
                         // Host pixels exist only once a whole frame has arrived.
                         slot.pixels.resize(pixelCount);
                         ConvertY4mToHost(plan, slot.y4m.data.data(), slot.pixels.data());
                         return true;
                       });
  threads.emplace_back(RunStage, &pipeline,
                       kFromHostStage, [&](FrameSlot& slot, int64_t, std::string*) {
                         ConvertHostToY4m(plan, slot.pixels.data(), slot.y4m.data.data());
                         return true;
                       });
  threads.emplace_back(RunStage, &pipeline, kWriteStage,
                       [&](FrameSlot& slot, int64_t frameNumber, std::string* failure) {
                         if (!WriteY4mFrame(output, slot.y4m, failure)) return false;
                         result->frames = frameNumber + 1;
                         ShowProgress(progress, result->frames, false);
                         return true;
                       });

  HostFrameBuffers host;
  std::vector<PixelYC> previewBefore;
  RunStage(&pipeline, kFilterStage, [&](FrameSlot& slot, int64_t frameNumber, std::string* failure) {
    if (host.temp.empty()) ResizeHostFrame(&host, format.width, format.height);
    host.edit.swap(slot.pixels);
    const bool previewHere = options.preview.enabled && frameNumber == options.preview.frame;
    if (previewHere) previewBefore = host.edit;
    RunPluginOnFrame(settings, &host, frameNumber);
    host.edit.swap(slot.pixels);
    return !previewHere || WritePreviewPng(options.preview.path, previewBefore.data(), slot.pixels.data(),
                                           format.width, previewRegion, options.preview.zoom, failure);
  });
  for (std::thread& thread : threads) thread.join();

  if (pipeline.stopped) {
    *error = pipeline.failure;
    return false;
  }
  if (options.preview.enabled && options.preview.frame >= result->frames) {
    *error = "--preview: frame " + std::to_string(options.preview.frame) + " does not exist; the stream has " +
             std::to_string(result->frames) + " frames";
    return false;
  }
  return true;
}

std::FILE* OpenFile(const std::string& path, const char* mode, const char* role, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (file == nullptr) *error = std::string("cannot open the ") + role + " '" + path + "': " + std::strerror(errno);
  return file;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "zelvane: %s\n", message.c_str());
  return 1;
}

}  // namespace

bool FilterY4mStream(std::FILE* input, const Y4mHeader& header, std::FILE* output, const ToolOptions& options,
                     bool showProgress, StreamFilterResult* result, std::string* error) {
  ProgressLine progress;
  progress.enabled = showProgress;
  progress.start = Clock::now();
  progress.lastUpdate = progress.start;
  *result = StreamFilterResult{};
  const bool ok = WriteY4mHeader(output, header, error) &&
                  FilterFrames(input, header, output, options, &progress, result, error);
  EndProgress(&progress, result->frames);
  return ok;
}

int RunFilterCommand(const ToolOptions& options) {
  std::string error;
  const bool standardInput = options.input == "-";
  const bool standardOutput = options.output == "-";
  std::FILE* input = standardInput ? stdin : OpenFile(options.input, "rb", "input", &error);
  if (input == nullptr) return Fail(error);

  Y4mHeader header;
  if (!ReadY4mHeader(input, &header, &error)) {
    if (!standardInput) std::fclose(input);
    return Fail(error);
  }
  std::FILE* output = standardOutput ? stdout : OpenFile(options.output, "wb", "output", &error);
  if (output == nullptr) {
    if (!standardInput) std::fclose(input);
    return Fail(error);
  }

  const bool showProgress = !options.quiet && isatty(STDERR_FILENO) != 0;
  StreamFilterResult result;
  bool ok = FilterY4mStream(input, header, output, options, showProgress, &result, &error);
  if (!standardInput) std::fclose(input);
  const bool flushed = std::fflush(output) == 0 && std::ferror(output) == 0;
  if (ok && !flushed) {
    ok = false;
    error = std::string("cannot write the output: ") + std::strerror(errno);
  }
  if (!standardOutput && std::fclose(output) != 0 && ok) {
    ok = false;
    error = std::string("cannot write the output: ") + std::strerror(errno);
  }
  return ok ? 0 : Fail(error);
}
