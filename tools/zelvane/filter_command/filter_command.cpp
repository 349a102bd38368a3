/*
 * Runs the filter command in two halves. OpenFilterRun checks the input, output and preview paths
 * and opens the Y4M input. FinishFilterRun then opens the output, pushes frames from a FrameSource
 * through FilterY4mStream, and turns every failure into a message and an exit status.
 * RunFilterCommand joins the two, after first loading per-segment shifts from --settings into a
 * copy of the settings. OpenedFilterRun carries the opened input and the preview-only decision
 * from the first half to the second, and FinishFilterRun closes that input on every path.
 */
#include "tools/zelvane/filter_command/filter_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/zelvane/file_safety.h"
#include "tools/zelvane/filter_command/segment_settings_file.h"
#include "tools/zelvane/interrupt_signals.h"
#include "tools/zelvane/platform/native_files.h"
#include "tools/zelvane/stream_filter.h"

namespace {

std::FILE* OpenOutputFile(const std::string& path, std::string* error) {
  std::FILE* file = OpenNativeFile(path, "wb");
  // errno is read right after the failed open, so the message gives the reason the system
  // reported.
  if (file == nullptr) *error = "cannot open the output '" + path + "': " + std::strerror(errno);
  return file;
}

// Prints with the program prefix and returns the status: 1 by default for bad input or I/O, while
// callers pass 2 for refused requests.
int Fail(const std::string& message, int status = 1) {
  PrintToStderr("zelvane: %s\n", message.c_str());
  return status;
}

}  // namespace

// The exit status comes from the first recorded signal, 128 plus its number, so 130 after SIGINT.
int ReportInterrupted(int64_t frames) {
  const int signal = InterruptSignal();
  PrintToStderr("zelvane: interrupted after %s\n", FrameCountText(frames).c_str());
  return InterruptExitStatus(signal);
}

int OpenFilterRun(const FilterCommandSettings& settings, OpenedFilterRun* run) {
  InstallInterruptHandlers();
  std::string error;
  const bool standardOutput = settings.output == "-";
  // The output is identified by path or stream before anything is opened for writing, so
  // CheckDistinctFiles can compare it with INPUT and the null device can be recognised.
  const FileIdentity outputIdentity = standardOutput ? IdentifyStream(stdout) : IdentifyPath(settings.output);
  const bool outputTerminal = standardOutput && IsTerminal(stdout);
  const PreviewSetting& preview = settings.job.preview;
  // With a preview requested and the video going to a terminal or a null device, only the preview
  // frame is made.
  run->previewOnly = preview.enabled && (outputTerminal || outputIdentity.nullDevice);
  if (outputTerminal && !run->previewOnly) {
    return Fail(
        "will not write binary video to a terminal: name an OUTPUT file (or -o FILE), or pipe the output "
        "into a program such as ffmpeg -f yuv4mpegpipe -i -",
        2);
  }
  if (settings.input == "-" && IsTerminal(stdin)) {
    return Fail(TerminalInputHint("zelvane"), 2);
  }
  // The preview path takes part in the check only when a preview is enabled.
  if (!CheckDistinctFiles(settings.input, settings.output, preview.enabled ? preview.path : "", &error)) {
    return Fail(error, 2);
  }
  if (!OpenY4mInput(settings.input, &run->input, &error)) {
    // If a signal arrived while the header was being read, the failure is reported as an
    // interruption after 0 frames rather than as a read error.
    return InterruptSignal() != 0 ? ReportInterrupted(0) : Fail(error);
  }
  return 0;
}

int FinishFilterRun(const FilterCommandSettings& settings, OpenedFilterRun* run, FrameSource* source) {
  const FilterJob& job = settings.job;
  const Y4mHeader& header = run->input.header;
  std::string error;
  for (const std::string& warning : IneffectiveSettingWarnings(job, header)) {
    PrintToStderr("zelvane: warning: %s\n", warning.c_str());
  }

  PreviewFile preview;
  // The preview file is claimed before OUTPUT is opened, so a failure here leaves no output file
  // created.
  if (job.preview.enabled && !ClaimPreviewFile(job.preview.path, &preview, &error)) {
    CloseY4mInput(&run->input);
    return Fail(error);
  }
  const bool standardOutput = settings.output == "-";
  // In preview-only mode on standard output, the video goes to the null device, so the terminal
  // receives no binary data.
  std::FILE* output = run->previewOnly && standardOutput ? OpenNativeFile(NullDeviceName(), "wb")
                      : standardOutput                   ? stdout
                                                         : OpenOutputFile(settings.output, &error);
  // Decides whether this function closes the stream: stdout is flushed but never closed here.
  const bool ownOutput = output != stdout;
  // A terminal named as OUTPUT (/dev/tty, say) is a terminal too.
  const bool namedTerminal = output != nullptr && ownOutput && !run->previewOnly && IsTerminal(output);
  if (namedTerminal) {
    std::fclose(output);
    output = nullptr;
    error = "will not write binary video to the terminal '" + settings.output + "': name a file, or pipe the output";
  }
  // Shared cleanup for a failed open or a refused terminal. The preview's own release error is
  // ignored so that the first error is the one reported.
  if (output == nullptr) {
    CloseY4mInput(&run->input);
    std::string ignored;
    ReleasePreviewFile(&preview, &ignored);
    return Fail(error, namedTerminal ? 2 : 1);
  }

  StreamFilterRun streamRun;
  streamRun.showProgress = !settings.quiet && IsTerminal(stderr);
  streamRun.expectedFrames = run->input.framesBySize;
  streamRun.previewOnly = run->previewOnly;
  // Reading stops after the preview frame, so the progress total is capped: 1000 frames with
  // preview frame 10 gives 11.
  if (run->previewOnly && streamRun.expectedFrames > 0) {
    streamRun.expectedFrames = std::min(streamRun.expectedFrames, job.preview.frame + 1);
  }
  streamRun.preview = job.preview.enabled ? &preview : nullptr;
  StreamFilterResult result;
  bool ok = FilterY4mStream(source, output, job, streamRun, &result, &error);
  CloseY4mInput(&run->input);
  // Flushing and checking ferror even on stdout reports a write error that is still sitting in the
  // buffer.
  const bool flushed = std::fflush(output) == 0 && std::ferror(output) == 0;
  if (ok && !flushed) {
    ok = false;
    error = std::string("cannot write the output: ") + std::strerror(errno);
  }
  // Each later failure only sets the error while ok is still true, so the first error is the one
  // printed.
  if (ownOutput && std::fclose(output) != 0 && ok) {
    ok = false;
    error = std::string("cannot write the output: ") + std::strerror(errno);
  }
  std::string previewError;
  if (!ReleasePreviewFile(&preview, &previewError) && ok) {
    ok = false;
    error = previewError;
  }
  // An interruption takes precedence over any error and is reported with the number of frames
  // finished.
  if (InterruptSignal() != 0) return ReportInterrupted(result.frames);
  if (!ok) return Fail(error);
  // A --frames range that starts at or beyond the stream's end, say 500:600 on 300 frames, warns
  // but exits 0. This is skipped in preview-only mode, where reading stops early.
  if (job.frames.given && job.frames.first >= result.frames && !run->previewOnly) {
    PrintToStderr("zelvane: warning: --frames %lld:%lld: the stream has %s; none was processed\n",
                  static_cast<long long>(job.frames.first), static_cast<long long>(job.frames.last),
                  FrameCountText(result.frames).c_str());
  }
  return 0;
}

int RunFilterCommand(const FilterCommandSettings& settings) {
  // A copy, so segments read from the file do not change the caller's settings.
  FilterCommandSettings withSegments = settings;
  if (!settings.settingsPath.empty()) {
    std::string error;
    // Set before reading, so a file listing no segments means every frame is copied unchanged.
    withSegments.job.segmentsGiven = true;
    if (!ReadSegmentSettingsFile(settings.settingsPath, &withSegments.job.segments, &error)) return Fail(error, 2);
  }
  OpenedFilterRun run;
  if (const int status = OpenFilterRun(withSegments, &run); status != 0) return status;
  FrameSource source = InputFrameSource(&run.input);
  return FinishFilterRun(withSegments, &run, &source);
}
