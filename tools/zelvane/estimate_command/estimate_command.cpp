/*
 * Runs `zelvane estimate`: either scans every frame into scene segments, or samples the clip,
 * estimates on it and writes a text or JSON report to stdout. With a preview path, the preview
 * file is claimed before the clip is read, an observer collects the most combed frame during the
 * estimate, and the file is written and released once the input is closed. Failures go through
 * Fail, which prints to stderr and returns the exit status (1 by default, 2 for a bad invocation).
 */
#include "tools/zelvane/estimate_command/estimate_command.h"

#include <cstdio>

#include "tools/zelvane/estimate_command/clip_sampler.h"
#include "tools/zelvane/estimate_command/estimate_report.h"
#include "tools/zelvane/estimate_command/scene_report.h"
#include "tools/zelvane/estimate_command/scene_scan.h"
#include "tools/zelvane/file_safety.h"
#include "tools/zelvane/platform/native_files.h"
#include "tools/zelvane/platform/process_setup.h"

namespace {

int Fail(const std::string& message, int status = 1) {
  PrintToStderr("zelvane: %s\n", message.c_str());
  return status;
}

}  // namespace

// The frame number doubles as the count of whole frames before it: cut.frame 1 gives "the whole
// frame", 120 gives "120 whole frames".
std::string CutLastFrameWarning(const Y4mCutFrame& cut, const char* decided) {
  return "the input ends inside its last frame (frame " + std::to_string(cut.frame) +
         "): " + std::to_string(cut.missingBytes) + " bytes are missing; " + decided + " from the " +
         (cut.frame == 1 ? std::string("whole frame") : std::to_string(cut.frame) + " whole frames") + " before it";
}

namespace {

// --scenes: every frame read, a segment per stretch of one misalignment.
int RunSceneEstimate(const EstimateCommandSettings& settings) {
  std::string error;
  Y4mInput input;
  SceneScan scan;
  if (!OpenY4mInput(settings.input, &input, &error) ||
      !ScanScenes(&input, settings.frames, settings.choice, &scan, &error)) {
    // The input is closed on an open failure and on a scan failure alike before the error is
    // reported.
    CloseY4mInput(&input);
    return Fail(error);
  }
  CloseY4mInput(&input);
  if (scan.cut.cut && !settings.quiet) {
    PrintToStderr("zelvane estimate: warning: %s\n", CutLastFrameWarning(scan.cut, "estimated").c_str());
  }
  const std::string report = settings.json ? SceneJsonReport(scan) : SceneTextReport(scan, settings.input);
  const bool written = WriteText(stdout, report);
  // The flush and error flag are checked too, so a write that failed only when the buffer was
  // flushed still exits 1, not 0.
  if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) return Fail("cannot write the report");
  return 0;
}

}  // namespace

int RunEstimateCommand(const EstimateCommandSettings& settings) {
  if (settings.input == "-" && IsTerminal(stdin)) return Fail(TerminalInputHint("zelvane estimate"), 2);
  KeepLargeAllocationsInHeap();
  if (settings.scenes) return RunSceneEstimate(settings);
  std::string error;
  const bool previewWanted = !settings.previewPath.empty();
  // The preview must not be the clip it is made from, and a bad path fails
  // before the clip is read.
  PreviewFile previewFile;
  if (previewWanted) {
    // When the input is "-", stdin itself is identified, so a preview path naming the file
    // redirected into stdin is refused as well.
    const FileIdentity input = settings.input == "-" ? IdentifyStream(stdin) : IdentifyPath(settings.input);
    if (SameFile(input, IdentifyPath(settings.previewPath))) {
      PrintToStderr("zelvane estimate: --preview %s is the input itself; name another file\n",
                    settings.previewPath.c_str());
      return 2;
    }
    if (!ClaimPreviewFile(settings.previewPath, &previewFile, &error)) return Fail(error);
  }
  std::string ignored;
  Y4mInput input;
  ClipSample clip;
  // On failure the claimed preview file is released and its own release error dropped; the open or
  // sampling error is the one reported.
  if (!OpenY4mInput(settings.input, &input, &error) || !SampleClip(&input, settings.frames, &clip, &error)) {
    CloseY4mInput(&input);
    ReleasePreviewFile(&previewFile, &ignored);
    return Fail(error);
  }
  if (clip.cut.cut && !settings.quiet) {
    PrintToStderr("zelvane estimate: warning: %s\n", CutLastFrameWarning(clip.cut, "estimated").c_str());
  }

  EstimatePreview preview;
  preview.width = clip.header.format.width;
  preview.height = clip.header.format.height;
  MeasuredFrameObserver observer;
  if (previewWanted) {
    observer = [&](int64_t frame, const std::vector<PixelYC>& before, const std::vector<PixelYC>& after) {
      ConsiderPreviewFrame(&preview, frame, before, after);
    };
  }
  // Where the answer is unsure, a file is sampled again; a pipe, read once,
  // gives the pairs its read held and thinned away.
  const ClipResampler resample = [&](ClipSample* more) { return SampleDenser(&input, settings.frames, &clip, more); };
  // `resample` holds `input` and `clip` by reference, so the input must stay open until
  // EstimateClip returns; it is closed just after.
  const EstimateOutcome outcome = EstimateClip(clip, settings.choice, observer, resample);
  CloseY4mInput(&input);
  if (previewWanted) {
    // `found` is set only when some observed frame's area beat the starting combing, so a clip
    // with no measured frames ends here.
    if (!preview.found) {
      ReleasePreviewFile(&previewFile, &ignored);
      return Fail("--preview: the stream has no frames");
    }
    const bool written =
        RewindPreviewFile(&previewFile, &error) &&
        WriteEstimatePreview(previewFile.file, previewFile.path, preview, settings.previewZoom, &error);
    // Tells the release whether the write succeeded.
    previewFile.written = written;
    std::string releaseError;
    // A release error fails only after a good write; after a failed write, the write's error is
    // reported instead.
    if (!ReleasePreviewFile(&previewFile, &releaseError) && written) return Fail(releaseError);
    if (!written) return Fail(error);
  }
  std::string report = settings.json ? EstimateJsonReport(outcome, clip)
                                     : EstimateTextReport(outcome, clip, settings.input, settings.frames.given);
  // The preview line goes only into the text report; the JSON report is left as EstimateJsonReport
  // made it.
  if (!settings.json && previewWanted) {
    const PixelRect& area = preview.area;
    char line[512];
    std::snprintf(line, sizeof line,
                  "preview: %s (frame %lld, its most combed %dx%d area at %d,%d, zoomed %d times: before left, "
                  "after right)\n",
                  settings.previewPath.c_str(), static_cast<long long>(preview.frame), area.right - area.left,
                  area.bottom - area.top, area.left, area.top, settings.previewZoom);
    report += line;
  }
  const bool written = WriteText(stdout, report);
  if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) return Fail("cannot write the report");
  return 0;
}
