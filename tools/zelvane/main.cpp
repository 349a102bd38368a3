// zelvane: runs the field-alignment plug-in on Y4M streams, as a host would.
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "support/cpu_level_env.h"
#include "tools/zelvane/demo_clip.h"
#include "tools/zelvane/estimate_command.h"
#include "tools/zelvane/stream_filter.h"
#include "tools/zelvane/tool_options.h"

int main(int argc, char** argv) {
  // A closed pipe downstream becomes a write error with a message, not a
  // silent death.
  std::signal(SIGPIPE, SIG_IGN);
  // ZELVANE_CPU=scalar|sse2|avx2|avx512 caps the filter's instruction set, to
  // compare levels on real material.
  if (const CpuLevelFromEnvironment cpu = ApplyCpuLevelFromEnvironment(); cpu.present && !cpu.valid) {
    std::fprintf(stderr, "zelvane: ZELVANE_CPU must be one of scalar, sse2, avx2, avx512\n");
    return 2;
  }

  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && arguments[0] == "estimate") {
    try {
      return RunEstimateCommand(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "zelvane: out of memory for frames of this size\n");
      return 1;
    }
  }
  ToolOptions options;
  std::string error;
  if (!ParseToolOptions(arguments, &options, &error)) {
    std::fprintf(stderr, "zelvane: %s\n", error.c_str());
    return 2;
  }
  try {
    switch (options.command) {
      case ToolCommand::kHelp:
        std::fputs(ToolUsage().c_str(), stdout);
        return 0;
      case ToolCommand::kVersion:
        std::fputs(ToolVersion().c_str(), stdout);
        return 0;
      case ToolCommand::kDemo:
        return RunDemoCommand(options);
      case ToolCommand::kFilter:
        return options.autoShifts ? RunAutoFilterCommand(options) : RunFilterCommand(options);
    }
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "zelvane: out of memory for frames of this size\n");
    return 1;
  }
  return 1;
}
