// The start-up version gate as the screen sees it.
#pragma once

#include <optional>
#include <string>

#include "app/platform/task.h"

namespace orvia {

struct VersionCheckResult {
  bool hasUpdate = false;
  bool forceUpdate = false;
  std::string latestVersion;
  std::optional<std::string> message;
  std::optional<std::string> downloadUrl;
};

class VersionGate {
 public:
  virtual ~VersionGate() = default;
  // Never fails: any failure of its own answers "no update".
  virtual Task<VersionCheckResult> check() = 0;
  // Completes when the forced-update dialog has closed.
  virtual Task<void> showUpdateDialog(std::string latestVersion, std::optional<std::string> message,
                                      std::optional<std::string> downloadUrl) = 0;
};

// Until the version endpoint is wired in, every start is "no update".
class NoUpdateVersionGate final : public VersionGate {
 public:
  Task<VersionCheckResult> check() override { co_return VersionCheckResult{}; }
  Task<void> showUpdateDialog(std::string, std::optional<std::string>, std::optional<std::string>) override {
    co_return;
  }
};

}  // namespace orvia
