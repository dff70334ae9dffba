// Starts programs and opens files on Linux, never through a command
// interpreter: a program is started directly from its open descriptor
// (fexecve, no arguments), any other file goes to the desktop's default
// handler for its type (GIO).
#pragma once

#include "app/platform/services.h"

namespace orvia {

class GlibProcessLauncher final : public ProcessLauncher {
 public:
  // Sets the owner's run bit on the open file, then runs that file with the
  // app's environment and no descriptor of the app's but the standard three
  // (and the program's own, which a script's interpreter reads); the child
  // is reaped by the main loop.
  Status startExecutable(int program, const std::filesystem::path& file) override;
  // The desktop's handler opens a path of its own, so it gets a copy made
  // from the descriptor in a folder created for it beside `file`
  // ("abrir-XXXXXX/<name>", read-only; like the installer, never deleted).
  Status openWithDefaultHandler(int document, const std::filesystem::path& file) override;
};

}  // namespace orvia
