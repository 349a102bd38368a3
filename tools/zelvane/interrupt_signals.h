// A clean stop on SIGINT and SIGTERM. The first signal only records itself:
// the reader stops taking frames, the frames already read are finished and
// written whole, and the command reports the stop. A second signal ends the
// process at once with the conventional status.
//
// Only the thread that reads input takes the signals (it unblocks them for
// itself, the others run with them blocked), so a blocking read returns early
// while writes are never cut short in the middle of a frame.
#pragma once

#include <csignal>

// Installs the handlers, without SA_RESTART so that a read waiting for input
// returns when a signal arrives.
void InstallInterruptHandlers();

// 0, or the first of SIGINT and SIGTERM that arrived.
int InterruptSignal();

// The exit status for a stop by `signal`: 128 + its number (130, 143).
int InterruptExitStatus(int signal);

// Blocks SIGINT and SIGTERM in the calling thread while it lives; threads
// started meanwhile inherit the blocked set. On destruction the previous mask
// returns, and a signal held back meanwhile is delivered then.
class InterruptsBlocked {
 public:
  InterruptsBlocked();
  ~InterruptsBlocked();
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// Lets the calling thread take SIGINT and SIGTERM.
void UnblockInterruptsInThisThread();
