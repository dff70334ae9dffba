// One tab of the strip. A plain record: the screen state and the tab's view
// handlers change it; it has no behaviour of its own.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/platform/browser_view.h"
#include "app/platform/executor.h"

namespace orvia {

inline constexpr const char* kNuevaPestana = "Nueva pestaña";
inline constexpr const char* kSinConexion = "SIN CONEXIÓN A INTERNET";

struct TabData {
  std::string id;
  std::string title = kNuevaPestana;
  std::string url;
  bool isLoading = true;
  std::optional<std::string> errorMessage;
  // Shared with the tab's view; it fails its operations once the view is gone.
  std::shared_ptr<BrowserViewController> controller;
  bool canGoBack = false;
  bool canGoForward = false;
  int retryCount = 0;
  std::shared_ptr<Timer> retryTimer;
  std::optional<Clock::time_point> loadStartedAt;
  // Notifications its pages raised while another tab was shown; cleared
  // when it is shown (the bell on its chip).
  int notificationBadge = 0;
};

}  // namespace orvia
