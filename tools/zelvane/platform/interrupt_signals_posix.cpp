#include "tools/zelvane/interrupt_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <initializer_list>

namespace {

volatile std::sig_atomic_t g_interruptSignal = 0;

void OnInterrupt(int signal) {
  if (g_interruptSignal != 0) {
    // Asked twice: stop now, as the default action would.
    _exit(InterruptExitStatus(signal));
  }
  g_interruptSignal = signal;
}

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (const int signal : {SIGINT, SIGTERM}) {
    // A signal the parent set to be ignored (nohup, a background job of a
    // script) stays ignored.
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

int InterruptSignal() { return g_interruptSignal; }

int InterruptExitStatus(int signal) { return 128 + signal; }

InterruptsBlocked::InterruptsBlocked() {
  const sigset_t set = InterruptSet();
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

InterruptsBlocked::~InterruptsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void UnblockInterruptsInThisThread() {
  const sigset_t set = InterruptSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
