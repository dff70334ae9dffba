// The question a page outside the platform gets before it may use the
// camera, the microphone or the like: a small modal window over the app's.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "app/platform/user_feedback.h"

namespace orvia::gtk {

class PermissionPromptGtk final : public PermissionPrompt {
 public:
  // `parent` gives the window the question belongs to (may give null).
  explicit PermissionPromptGtk(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}
  Task<PermissionAnswer> ask(std::string host, std::vector<std::string> what) override;

  // "la cámara, el micrófono y tu ubicación"
  static std::string joinedSpanish(const std::vector<std::string>& items);

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace orvia::gtk
