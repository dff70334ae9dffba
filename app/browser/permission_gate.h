// Which pages may use the camera, the microphone, the location and the
// rest. The platform's pages and its meeting host get them without a
// question; any other page is asked about once per host while the app runs.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/browser_view.h"
#include "app/platform/task.h"
#include "app/platform/user_feedback.h"

namespace orvia {

class PermissionGate {
 public:
  struct Dependencies {
    // The platform's hosts (a sub-host counts) and the meeting host.
    std::function<bool(const std::string& host)> isTrustedHost;
    PermissionPrompt* prompt = nullptr;
  };

  explicit PermissionGate(Dependencies deps);
  ~PermissionGate() { *alive_ = false; }
  PermissionGate(const PermissionGate&) = delete;
  PermissionGate& operator=(const PermissionGate&) = delete;

  Task<bool> decide(PermissionRequest request);

  // What a resource is called in the question ("la cámara", ...).
  static std::string describe(const std::string& resource);

 private:
  struct Asking;
  Dependencies deps_;
  // Answers per host, until the app exits; a closed dialog counts as "no".
  std::map<std::string, bool> answered_;
  // One question per host at a time: later requests wait for its answer.
  std::map<std::string, std::shared_ptr<Asking>> asking_;
  // A question still open when the gate goes must not reach back into it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvia
