// The start-up steps of the screen: device id, version text, the version
// gate, the first tab on the last useful page, and that page's memory.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/platform/services.h"
#include "app/platform/task.h"
#include "app/shell/screen_context.h"
#include "app/update/version_check.h"

namespace orvia {

class ScreenHost;
class NavigationPolicy;

class StartUp {
 public:
  struct Dependencies {
    ScreenContext& screen;
    ScreenHost& host;
    PlatformServices services;
    VersionGate& versionGate;
    const NavigationPolicy& policy;
  };
  explicit StartUp(Dependencies deps);

  Task<void> _initFCM();
  Task<void> _initDeviceId();
  Task<void> _cargarVersionApp();
  // Ends the splash and shows the first tab, unless an update is forced.
  Task<void> _checkVersion();
  // The first tab on the start URL: prepared behind the splash while the
  // check runs, opened once it has answered (never after a forced update).
  Task<void> _crearPrimeraPestana();
  Task<std::string> _urlInicial();
  Task<void> _guardarUltimaUrl(std::string url);
  Task<void> _guardarUrlActual();
  Task<bool> _checkRequiredPermissions();
  std::string _generateRandomString();

  bool checkingVersion() const { return _checkingVersion; }
  const std::string& appVersion() const { return _appVersion; }
  const std::optional<std::string>& deviceId() const { return _deviceId; }
  const std::optional<std::string>& fcmToken() const { return _fcmToken; }
  void setFcmToken(std::string token) { _fcmToken = std::move(token); }

 private:
  // A URL that must never be the start page: sign-in, sign-out, payments.
  bool isTransient(const std::string& url) const;

  Dependencies deps_;
  std::optional<std::string> _fcmToken;
  std::optional<std::string> _deviceId;
  std::string _appVersion;
  bool _checkingVersion = true;
  bool _updateForced = false;
  // The first tab while its page loads behind the splash.
  std::shared_ptr<TabData> _preparedTab;
};

}  // namespace orvia
