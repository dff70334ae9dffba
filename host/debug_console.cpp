/*
 * Allocates a console, reopens stdout and stderr on it, then has the engine resync its own
 * streams; if allocation fails, nothing is rebound.
 */
#include "debug_console.h"

#include <orvia_engine/engine.h>
#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

void AttachDebugConsole() {
  if (AllocConsole() == 0) {
    return;
  }
  FILE* reopened = nullptr;
  if (freopen_s(&reopened, "CONOUT$", "w", stdout) != 0) {
    _dup2(_fileno(stdout), 1);
  }
  if (freopen_s(&reopened, "CONOUT$", "w", stderr) != 0) {
    _dup2(_fileno(stdout), 2);
  }
  std::ios::sync_with_stdio(true);
  OrviaEngineResyncOutputStreams();
}
