// The pages' web notifications on the desktop: which page may notify, how
// often, which tab a click goes to, the bell on the chips of the tabs not
// shown, and what goes when a tab closes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/platform/browser_view.h"
#include "app/platform/desktop_notifier.h"
#include "app/platform/executor.h"
#include "app/shell/screen_context.h"

namespace orvia {

class PageNotifications {
 public:
  // At most this many in any such span, per tab; the rest are dropped.
  static constexpr int kBurst = 5;
  static constexpr Millis kBurstSpan{10000};
  // Older ones of a tab are withdrawn beyond this many.
  static constexpr int kKeptPerTab = 20;

  struct Dependencies {
    ScreenContext& screen;
    DesktopNotifier* notifier = nullptr;
    // The platform's hosts (a sub-host counts).
    std::function<bool(const std::string& host)> isPlatformHost;
    std::function<void(const std::string& tabId)> switchTab;
    // Raises the app's window above the others.
    std::function<void()> bringToFront;
  };

  explicit PageNotifications(Dependencies deps);
  ~PageNotifications();
  PageNotifications(const PageNotifications&) = delete;
  PageNotifications& operator=(const PageNotifications&) = delete;

  // Whether a page of this security origin may notify; also the answer to
  // its permission request.
  bool mayNotify(const std::string& origin) const;
  void raised(const std::shared_ptr<TabData>& tab, PageNotification notification);
  void closedByPage(const std::string& tabId, std::uint64_t engineId);
  // The user clicked the desktop notification with this id.
  void activated(const std::string& id);
  // The tab is on display: its bell goes.
  void tabShown(const std::string& tabId);
  void tabClosed(const std::string& tabId);

  // "1 notificación", "3 notificaciones": what the bell says to a screen reader.
  static std::string badgeLabel(int count);

 private:
  struct Shown {
    std::string tabId;
    std::uint64_t engineId = 0;
    std::function<void()> clicked;
  };
  void withdraw(std::map<std::uint64_t, Shown>::iterator it);

  Dependencies deps_;
  // By the number that is also the desktop id, oldest first.
  std::map<std::uint64_t, Shown> shown_;
  std::uint64_t counter_ = 0;
  // Per tab: when its last notifications were shown, within the span.
  std::map<std::string, std::deque<Clock::time_point>> recent_;
  // Per tab: when a drop was last logged (a loop must not fill the log).
  std::map<std::string, Clock::time_point> dropLogged_;
};

}  // namespace orvia
