// A clean stop on request: SIGINT and SIGTERM, and on Windows Ctrl-C and
// Ctrl-Break through the console control handler. The first request only
// records itself: the reader stops taking frames, the frames already read are
// finished and written whole, and the command reports the stop. A second
// request ends the process at once with the same kind of status.
//
// Only the thread that reads input is interrupted (on POSIX systems it
// unblocks the signals for itself, the others run with them blocked; on
// Windows the handler cancels that thread's waiting read), so a blocking read
// returns early while writes are never cut short in the middle of a frame.
#pragma once

#include <csignal>

// Installs the handlers; on POSIX systems without SA_RESTART, so that a read
// waiting for input returns when a signal arrives.
void InstallInterruptHandlers();

// 0, or the first request that arrived, as a signal number: SIGINT (also for
// Ctrl-C on Windows), SIGTERM, or SIGBREAK for Ctrl-Break on Windows.
int InterruptSignal();

// The exit status for a stop by `signal`: 128 + its number (130 for SIGINT,
// 143 for SIGTERM, 149 for SIGBREAK).
int InterruptExitStatus(int signal);

// While it lives, stop requests reach only the thread that called
// UnblockInterruptsInThisThread meanwhile. On POSIX systems it blocks SIGINT
// and SIGTERM in the calling thread (threads started meanwhile inherit the
// blocked set), and on destruction the previous mask returns, delivering a
// signal held back meanwhile.
class InterruptsBlocked {
 public:
  InterruptsBlocked();
  ~InterruptsBlocked();
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

 private:
#ifndef _WIN32
  sigset_t previous_;
#endif
};

// Makes the calling thread the one a stop request interrupts.
void UnblockInterruptsInThisThread();
