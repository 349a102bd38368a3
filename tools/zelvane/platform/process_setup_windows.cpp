#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "tools/zelvane/platform/process_setup.h"
#include "tools/zelvane/platform/wide_text_windows.h"

namespace {

// The console's output code page before this process changed it; 0 when
// unchanged.
UINT g_previousOutputCodePage = 0;

}  // namespace

std::vector<std::string> PrepareToolProcess(int, char**) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  const UINT outputCodePage = GetConsoleOutputCP();
  if (outputCodePage != 0 && outputCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    g_previousOutputCodePage = outputCodePage;
    std::atexit(RestoreConsole);
  }
  // The C runtime's narrow argv holds the names in the ANSI code page, which
  // cannot spell most of them; the UTF-16 command line can.
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return arguments;
  for (int index = 1; index < count; ++index) arguments.push_back(Utf8FromWide(words[index]));
  LocalFree(words);
  return arguments;
}

void RestoreConsole() {
  if (g_previousOutputCodePage != 0) SetConsoleOutputCP(g_previousOutputCodePage);
  g_previousOutputCodePage = 0;
}

void KeepLargeAllocationsInHeap() {}

void LowerThisThreadPriority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }
