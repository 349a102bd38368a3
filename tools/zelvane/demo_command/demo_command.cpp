/*
 * Runs the demo end to end. It writes the rendered clip, filters it through the stream pipeline
 * with the correction for the setup's known misalignment and a preview of the middle frame, then
 * re-reads both clips and prints their mean combing. Each helper opens and closes its own files
 * and reports failure through an error string. RunDemoCommand therefore only chains them and turns
 * the first failure into exit status 1.
 */
#include "tools/zelvane/demo_command/demo_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/zelvane/combing_measure.h"
#include "tools/zelvane/demo_command/demo_clip.h"
#include "tools/zelvane/field_correction.h"
#include "tools/zelvane/frame_source.h"
#include "tools/zelvane/platform/native_files.h"
#include "tools/zelvane/stream_filter.h"

namespace {

bool ReadLumaPlanes(const std::string& path, std::vector<double>* measures, std::string* error) {
  Y4mInput input;
  if (!OpenY4mInput(path, &input, error)) return false;
  const Y4mFormat& format = input.header.format;
  Y4mFrame frame;
  bool ok = true;
  for (;;) {
    const FrameReadResult read = ReadNextY4mFrame(&input, &frame, error);
    if (read != FrameReadResult::kFrame) {
      ok = read == FrameReadResult::kEndOfStream;
      break;
    }
    // Pixel stride 1, row stride width and margin 0 measure the whole 8-bit luma plane at the
    // front of the frame. Only the first and last rows are left out.
    measures->push_back(CombingMeasure(frame.data.data(), 1, format.width, format.width, format.height, 0));
  }
  CloseY4mInput(&input);
  return ok;
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double value : values) sum += value;
  // Empty input gives 0 instead of dividing by zero.
  return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

int DemoFailure(const std::string& message) {
  PrintToStderr("zelvane demo: %s\n", message.c_str());
  return 1;
}

bool WriteDemoClip(const DemoClipSetup& setup, const std::string& path, std::string* error) {
  std::FILE* file = OpenNativeFile(path, "wb");
  if (file == nullptr) {
    *error = "cannot create " + path;
    return false;
  }
  bool ok = WriteY4mHeader(file, DemoClipHeader(setup), error);
  Y4mFrame frame;
  for (int32_t index = 0; ok && index < setup.frames; ++index) {
    frame.data = RenderDemoFrame(setup, index);
    ok = WriteY4mFrame(file, frame, error);
  }
  // A close failure replaces the error only when every write had succeeded, so an earlier write
  // error is kept.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    *error = "cannot write " + path;
  }
  return ok;
}

// Filters the clip at `inputPath` into `outputPath` with `job`.
bool FilterDemoClip(const std::string& inputPath, const std::string& outputPath, const FilterJob& job,
                    std::string* error) {
  Y4mInput input;
  if (!OpenY4mInput(inputPath, &input, error)) return false;
  std::FILE* output = OpenNativeFile(outputPath, "wb");
  if (output == nullptr) {
    // The input is already open, so it is closed here before reporting that the output could not
    // be created.
    CloseY4mInput(&input);
    *error = "cannot create " + outputPath;
    return false;
  }
  FrameSource source = InputFrameSource(&input);
  StreamFilterResult result;
  bool ok = FilterY4mStream(&source, output, job, StreamFilterRun{}, &result, error);
  CloseY4mInput(&input);
  // As in WriteDemoClip, the close error counts only when filtering succeeded, which keeps the
  // filter's own error text.
  if (std::fclose(output) != 0 && ok) {
    ok = false;
    *error = "cannot write " + outputPath;
  }
  return ok;
}

}  // namespace

int RunDemoCommand(const DemoSettings& settings) {
  const DemoClipSetup setup;
  // The directory is held as UTF-8. It is converted to a filesystem path for creation, and the
  // file paths are converted back to UTF-8 for the file helpers and messages.
  const std::filesystem::path directory = PathFromUtf8(settings.directory);
  std::error_code status;
  std::filesystem::create_directories(directory, status);
  if (status) return DemoFailure("cannot create the directory '" + settings.directory + "': " + status.message());
  const std::string inputPath = Utf8FromPath(directory / "input.y4m");
  const std::string outputPath = Utf8FromPath(directory / "output.y4m");
  const std::string previewPath = Utf8FromPath(directory / "before-after.png");

  std::string error;
  if (!WriteDemoClip(setup, inputPath, &error)) return DemoFailure(error);

  FilterJob job;
  // CorrectionFor turns the setup's known misalignment into the four track-bar shifts on the
  // bottom field. Only those shifts go into the job.
  const FieldCorrection correction = CorrectionFor(setup.bottomRightEighths, setup.bottomDownEighths, ApplyTo::kBottom);
  std::copy_n(correction.shifts, 4, job.shifts);
  job.fillEdges = true;
  job.preview.enabled = true;
  job.preview.frame = setup.frames / 2;
  job.preview.path = previewPath;
  job.preview.zoom = 2;
  // A filter failure is printed with the tool's plain prefix rather than through DemoFailure.
  if (!FilterDemoClip(inputPath, outputPath, job, &error)) {
    PrintToStderr("zelvane: %s\n", error.c_str());
    return 1;
  }

  std::vector<double> before;
  std::vector<double> after;
  if (!ReadLumaPlanes(inputPath, &before, &error) || !ReadLumaPlanes(outputPath, &after, &error)) {
    return DemoFailure(error);
  }
  std::printf(
      "zelvane demo: a %dx%d interlaced clip, %d frames, 8-bit 4:2:0, whose bottom field sits %d/8 pixel right\n"
      "and %d/8 field line low, corrected with the settings\n"
      "  %s --fill-edges\n"
      "combing (mean |row - mean of its neighbours|, 8-bit luma): before %.2f, after %.2f\n"
      "wrote %s, %s and %s (frame %lld, input left, output right, zoom %d)\n",
      setup.width, setup.height, setup.frames, setup.bottomRightEighths, setup.bottomDownEighths,
      ShiftOptionsText(job.shifts).c_str(), Mean(before), Mean(after), inputPath.c_str(), outputPath.c_str(),
      previewPath.c_str(), static_cast<long long>(job.preview.frame), job.preview.zoom);
  return 0;
}
