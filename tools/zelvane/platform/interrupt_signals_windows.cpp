#include <windows.h>

#include <atomic>
#include <mutex>

#include "tools/zelvane/interrupt_signals.h"
#include "tools/zelvane/platform/process_setup.h"

namespace {

std::atomic<int> g_interruptSignal{0};
// The thread reading input, whose waiting read a stop request cancels.
std::mutex g_readerMutex;
HANDLE g_reader = nullptr;

void ForgetReader() {
  std::lock_guard<std::mutex> lock(g_readerMutex);
  if (g_reader != nullptr) CloseHandle(g_reader);
  g_reader = nullptr;
}

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI OnConsoleControl(DWORD event) {
  int signal = 0;
  if (event == CTRL_C_EVENT) {
    signal = SIGINT;
  } else if (event == CTRL_BREAK_EVENT) {
    signal = SIGBREAK;
  } else {
    return FALSE;  // closing the console or logging off: the default action
  }
  int none = 0;
  if (!g_interruptSignal.compare_exchange_strong(none, signal)) {
    // Asked twice: stop now, as the default action would.
    RestoreConsole();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(InterruptExitStatus(signal)));
  }
  std::lock_guard<std::mutex> lock(g_readerMutex);
  if (g_reader != nullptr) CancelSynchronousIo(g_reader);
  return TRUE;
}

}  // namespace

void InstallInterruptHandlers() {
  // A process started with Ctrl-C disabled keeps it disabled: the system
  // then calls no handler for it.
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

int InterruptSignal() { return g_interruptSignal.load(); }

int InterruptExitStatus(int signal) { return 128 + signal; }

InterruptsBlocked::InterruptsBlocked() {}

InterruptsBlocked::~InterruptsBlocked() { ForgetReader(); }

void UnblockInterruptsInThisThread() {
  HANDLE thread = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  std::lock_guard<std::mutex> lock(g_readerMutex);
  if (g_reader != nullptr) CloseHandle(g_reader);
  g_reader = thread;
}
