// Starts programs and opens files on Linux, never through a command
// interpreter: a program is spawned directly (posix_spawn, no arguments), any
// other file goes to the desktop's default handler for its type (GIO).
#pragma once

#include "app/platform/services.h"

namespace orvia {

class GlibProcessLauncher final : public ProcessLauncher {
 public:
  // Sets the owner's run bit, then spawns the file itself with the app's
  // environment; the child is reaped by the main loop.
  Status startExecutable(const std::filesystem::path& file) override;
  Status openWithDefaultHandler(const std::filesystem::path& file) override;
};

}  // namespace orvia
