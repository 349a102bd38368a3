// What the process sets up before any command runs.
#pragma once

#include <string>
#include <vector>

// Prepares standard streams and the console, and returns the arguments after
// the program name in UTF-8. On Windows: standard input and output in binary
// mode (text mode would turn LF into CR LF and stop reading at 0x1A), the
// arguments taken from the UTF-16 command line, and the console's output code
// page set to UTF-8 until the process ends, so that Japanese labels read
// correctly while redirected output keeps the same bytes. Elsewhere: a closed
// pipe downstream becomes a write error with a message, not a silent death.
std::vector<std::string> PrepareToolProcess(int argc, char** argv);

// Puts the console back as PrepareToolProcess found it; for ways out of the
// process that skip the normal exit.
void RestoreConsole();

// The estimator allocates and frees planes of a few megabytes per sampled
// frame. Served from the heap and kept there (glibc), they are reused instead
// of being mapped afresh (and faulted in page by page) every time. Elsewhere
// this does nothing.
void KeepLargeAllocationsInHeap();

// Lowers the calling thread's scheduling priority (and that of the threads
// it starts afterwards): for work that may wait while another process it
// reads from, such as a decoder feeding a pipe, needs the cores.
void LowerThisThreadPriority();
