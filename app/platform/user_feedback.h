// Short messages and progress dialogs that operations show to the user.
// Implemented by the screen (GTK); tests give fakes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/executor.h"
#include "app/platform/task.h"

namespace orvia {

enum class SnackColor { Green, Red };

// A message at the bottom of the window. Messages asked for while one is
// showing wait their turn; none set means the toolkit's standard time.
class SnackBar {
 public:
  virtual ~SnackBar() = default;
  virtual void showSnack(std::string text, SnackColor color, std::optional<Millis> duration = std::nullopt) = 0;
};

// A modal "busy" dialog; it closes when its handle is closed or destroyed.
class ProgressHandle {
 public:
  virtual ~ProgressHandle() = default;
  virtual void close() = 0;
  // Bytes arrived so far and the total when known (an indeterminate
  // dialog may show nothing of it).
  virtual void progress(std::int64_t received, std::optional<std::int64_t> total) = 0;
};

class ProgressDialogs {
 public:
  virtual ~ProgressDialogs() = default;
  virtual std::unique_ptr<ProgressHandle> open(std::string text) = 0;
};

// Asks the user whether a page may use the camera, the microphone or the
// like. A dialog closed without an answer is Dismissed.
enum class PermissionAnswer { Allow, Block, Dismissed };

class PermissionPrompt {
 public:
  virtual ~PermissionPrompt() = default;
  // `host`: the page's host; `what`: the Spanish names of what it asks for.
  virtual Task<PermissionAnswer> ask(std::string host, std::vector<std::string> what) = 0;
};

}  // namespace orvia
