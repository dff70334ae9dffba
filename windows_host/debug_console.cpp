#include "debug_console.h"

#include <orvia_engine/engine.h>
#include <windows.h>

#include <io.h>
#include <iostream>

void BindStandardStreams(const StandardStreamCalls& calls) {
  // A failed reopen has closed the stream already; handing its descriptor to
  // _dup2 would end the process in the C runtime's invalid-parameter
  // handler. So standard output has nothing to fall back to, and standard
  // error falls back to it only once it is bound.
  const bool outputBound = calls.reopenOnConsole(stdout);
  if (!calls.reopenOnConsole(stderr) && outputBound) {
    calls.duplicateStandardOutputOnto(2);
  }
}

void AttachDebugConsole() {
  if (AllocConsole() == 0) {
    return;
  }
  BindStandardStreams(StandardStreamCalls{
      [](FILE* stream) {
        FILE* reopened = nullptr;
        return freopen_s(&reopened, "CONOUT$", "w", stream) == 0;
      },
      [](int descriptor) { _dup2(_fileno(stdout), descriptor); },
  });
  std::ios::sync_with_stdio(true);
  OrviaEngineResyncOutputStreams();
}
