#ifndef ORVIA_HOST_DEBUG_CONSOLE_H_
#define ORVIA_HOST_DEBUG_CONSOLE_H_

#include <cstdio>
#include <functional>

// Gives a GUI-subsystem process a console of its own and binds standard
// output and error (the program's and the engine's) to it.
void AttachDebugConsole();

// The C runtime's calls that bind the standard streams to the console, apart
// so that their failures can be tried without one.
struct StandardStreamCalls {
  // Reopens the stream on the console; false when that failed, which leaves
  // the stream closed.
  std::function<bool(FILE* stream)> reopenOnConsole;
  // Makes the descriptor a duplicate of standard output's.
  std::function<void(int descriptor)> duplicateStandardOutputOnto;
};

// Binds standard output, then standard error, falling back for a stream that
// cannot be reopened to the other one while that is open.
void BindStandardStreams(const StandardStreamCalls& calls);

#endif  // ORVIA_HOST_DEBUG_CONSOLE_H_
