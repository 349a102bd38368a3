#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "tools/zelvane/platform/process_setup.h"

std::vector<std::string> PrepareToolProcess(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  return std::vector<std::string>(argv + 1, argv + argc);
}

void RestoreConsole() {}

void KeepLargeAllocationsInHeap() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest glibc accepts
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
}

void LowerThisThreadPriority() {
#ifdef __linux__
  // A thread's nice value is its own on Linux, and new threads inherit it.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
#endif
}
