// The strip's back and home. Back first closes whatever the page shows on
// top of itself (dialogs, toasts, lightboxes, overlays), then walks the
// history, and as a last resort leaves a social sign-in page that has no way
// back; home takes the tab to the dashboard of the platform host it shows.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/platform/task.h"
#include "app/shell/screen_context.h"

namespace orvia {

class NavigationPolicy;

inline constexpr const char* kDashboardPath = "/sistema/md_dashboard/dashboard.php";

class BackHome {
 public:
  struct Dependencies {
    ScreenContext& screen;
    NavigationPolicy& policy;
    // Opens a tab on the URL and makes it active (the strip's own new tab).
    std::function<void(std::string url)> addNewTab;
  };

  explicit BackHome(Dependencies deps) : deps_(std::move(deps)) {}

  Task<void> _navigateBack();
  Task<void> _irInicio();
  Task<bool> _cerrarModalWeb();
  Task<bool> _salirDeLoginSocial();
  // A system back request: the screen stays and no page moves.
  Task<bool> _onWillPop() { co_return false; }

  // Where home goes from a page: its platform host's dashboard, or the base
  // URL for anything else.
  std::string homeTarget(const std::string& shownUrl) const;

  // Closes the page's own dialogs; its completion value is true when it
  // closed something.
  static const std::string& modalClosingScript();

 private:
  Dependencies deps_;
};

}  // namespace orvia
