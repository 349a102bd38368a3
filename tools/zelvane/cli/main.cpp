// zelvane: runs the field-alignment plug-in on Y4M streams, as a host would.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "support/cpu_level_env.h"
#include "tools/zelvane/cli/tool_options.h"
#include "tools/zelvane/platform/native_files.h"
#include "tools/zelvane/platform/process_setup.h"

namespace {

// Help is checked before version, and both take priority over any command and print to stdout with
// exit 0. Estimate and demo return directly, while filter falls through to choose between
// automatic and explicit shifts.
int RunCommand(const ToolOptions& options) {
  if (options.help) {
    std::fputs(ToolUsage(options.command).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(ToolVersion().c_str(), stdout);
    return 0;
  }
  switch (options.command) {
    case ToolCommand::kEstimate:
      return RunEstimateCommand(EstimateCommandSettingsFrom(options));
    case ToolCommand::kDemo:
      return RunDemoCommand(DemoSettingsFrom(options));
    case ToolCommand::kFilter:
      break;
  }
  return options.autoShifts ? RunAutoFilterCommand(AutoFilterSettingsFrom(options))
                            : RunFilterCommand(FilterCommandSettingsFrom(options));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = PrepareToolProcess(argc, argv);
  // ZELVANE_CPU=scalar|sse2|avx2|avx512 caps the filter's instruction set, to
  // compare levels on real material.
  if (const CpuLevelFromEnvironment cpu = ApplyCpuLevelFromEnvironment(); cpu.present && !cpu.valid) {
    PrintToStderr("zelvane: ZELVANE_CPU must be one of scalar, sse2, avx2, avx512\n");
    return 2;
  }
  ToolOptions options;
  std::string error;
  if (!ParseToolOptions(arguments, &options, &error)) {
    PrintToStderr("zelvane: %s\n", error.c_str());
    return 2;
  }
  // Only std::bad_alloc is caught here; it gives exit code 1, which sets it apart from the usage
  // errors' 2.
  try {
    return RunCommand(options);
  } catch (const std::bad_alloc&) {
    PrintToStderr("zelvane: out of memory for frames of this size\n");
    return 1;
  }
}
