/*
 * Puts page notifications on the desktop and keeps a numbered record of those shown, so that a
 * click, a page's own close or a closing tab finds them again. A raised notification passes the
 * origin check and the per-tab rate limit, goes out under its number, and may push out that tab's
 * oldest one or add to its badge. The number, as text, is the desktop id that activated() turns
 * back into a record. The constructor installs a click handler that points at this object, and the
 * destructor removes it.
 */
#include "app/shell/page_notifications.h"

#include <charconv>
#include <utility>

#include "app/platform/log.h"
#include "app/platform/text.h"
#include "app/platform/url.h"
#include "app/shell/my_app.h"

namespace orvia {
namespace {

constexpr std::size_t kTitleBytes = 120;
constexpr std::size_t kBodyBytes = 600;

// At most `limit` bytes, cut before a UTF-8 sequence, with an ellipsis when cut.
std::string clip(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  // When the byte at the limit continues a character, the cut moves back to that character's
  // start: with a limit of 120, after 119 one-byte letters a two-byte letter goes whole and 119
  // bytes stay.
  return text.substr(0, end) + "…";
}

}  // namespace

PageNotifications::PageNotifications(Dependencies deps) : deps_(std::move(deps)) {
  if (deps_.notifier != nullptr) deps_.notifier->setActivationHandler([this](const std::string& id) { activated(id); });
}

PageNotifications::~PageNotifications() {
  if (deps_.notifier == nullptr) return;
  // The handler holds `this`, so it goes first: a click that comes later must not reach an object
  // being destroyed.
  deps_.notifier->setActivationHandler(nullptr);
  // With the screen gone a click would lead nowhere: its tabs go with it.
  for (const auto& [number, shown] : shown_) deps_.notifier->withdraw(std::to_string(number));
}

std::string PageNotifications::badgeLabel(int count) {
  return std::to_string(count) + (count == 1 ? " notificación" : " notificaciones");
}

bool PageNotifications::mayNotify(const std::string& origin) const {
  const auto parts = parseUrlLenient(origin);
  if (!parts || parts->host.empty() || !deps_.isPlatformHost) return false;
  // A platform page in the clear, while the platform runs on TLS, may be
  // anyone's on the way: it notifies nobody.
  const std::string scheme = asciiLower(parts->scheme);
  if ((scheme != "https" && scheme != "http") || !trustedPlatformScheme(scheme, deps_.screen.baseUrl())) return false;
  return deps_.isPlatformHost(asciiLower(parts->host));
}

void PageNotifications::raised(const std::shared_ptr<TabData>& tab, PageNotification notification) {
  if (!mayNotify(notification.origin)) {
    debugLog("🚫 Notificación rechazada [" + tab->id + "] de " + notification.origin.substr(0, 120));
    return;
  }
  const auto now = deps_.screen.executor().now();
  auto& recent = recent_[tab->id];
  while (!recent.empty() && now - recent.front() >= kBurstSpan) recent.pop_front();
  if (recent.size() >= static_cast<std::size_t>(kBurst)) {
    const auto logged = dropLogged_.find(tab->id);
    // Dropped ones are not added to `recent`, so a looping page does not prolong its own block:
    // five shown at 0 ms all leave the count at 10000 ms. The log line has its own ten-second
    // pause per tab.
    if (logged == dropLogged_.end() || now - logged->second >= kBurstSpan) {
      dropLogged_[tab->id] = now;
      debugLog("🔕 Demasiadas notificaciones [" + tab->id + "]: se descartan las que pasan de " +
               std::to_string(kBurst) + " cada " + std::to_string(kBurstSpan.count() / 1000) + " s");
    }
    return;
  }
  recent.push_back(now);
  if (deps_.notifier == nullptr) return;

  const std::uint64_t number = ++counter_;
  const std::string title = notification.title.empty() ? MyApp::title : notification.title;
  deps_.notifier->show({std::to_string(number), clip(title, kTitleBytes), clip(notification.body, kBodyBytes)});
  shown_[number] = Shown{tab->id, notification.id, std::move(notification.clicked)};
  debugLog("🔔 Notificación [" + tab->id + "] mostrada");

  int kept = 0;
  for (auto it = shown_.rbegin(); it != shown_.rend(); ++it) {
    if (it->second.tabId == tab->id && ++kept > kKeptPerTab) {
      // Counted from the newest, the 21st of this tab is its oldest, and as one raise adds one
      // record, one withdrawal restores the limit. A reverse iterator's base() is the element
      // after it, hence std::next. The erase invalidates `it`, hence the break.
      withdraw(std::next(it).base());
      break;
    }
  }
  if (tab->id != deps_.screen.tabList().activeId()) {
    deps_.screen.setState([&] { ++tab->notificationBadge; });
  }
}

void PageNotifications::withdraw(std::map<std::uint64_t, Shown>::iterator it) {
  if (deps_.notifier != nullptr) deps_.notifier->withdraw(std::to_string(it->first));
  shown_.erase(it);
}

void PageNotifications::closedByPage(const std::string& tabId, std::uint64_t engineId) {
  for (auto it = shown_.begin(); it != shown_.end(); ++it) {
    if (it->second.tabId == tabId && it->second.engineId == engineId) {
      withdraw(it);
      return;
    }
  }
}

void PageNotifications::activated(const std::string& id) {
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), number);
  // The whole id must be a number: "12x" parses as 12 but stops before the end, so it counts as
  // unknown.
  const auto it = error == std::errc() && end == id.data() + id.size() ? shown_.find(number) : shown_.end();
  // One of an earlier run, or of a tab since closed: the window still comes up.
  if (it == shown_.end()) {
    if (deps_.bringToFront) deps_.bringToFront();
    return;
  }
  // Moved out and erased before the callbacks run, so nothing they do to `shown_` can touch the
  // click still to be delivered.
  Shown clicked = std::move(it->second);
  // The service takes a clicked notification away itself.
  shown_.erase(it);
  debugLog("🔔 Notificación pulsada [" + clicked.tabId + "]");
  if (deps_.switchTab) deps_.switchTab(clicked.tabId);
  if (deps_.bringToFront) deps_.bringToFront();
  if (clicked.clicked) clicked.clicked();
}

void PageNotifications::tabShown(const std::string& tabId) {
  const auto tab = deps_.screen.tabList().find(tabId);
  // Without a badge there is no setState, so showing such a tab asks for no rebuild from here.
  if (tab == nullptr || tab->notificationBadge == 0) return;
  deps_.screen.setState([&] { tab->notificationBadge = 0; });
}

void PageNotifications::tabClosed(const std::string& tabId) {
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (it->second.tabId == tabId) {
      if (deps_.notifier != nullptr) deps_.notifier->withdraw(std::to_string(it->first));
      it = shown_.erase(it);
    } else {
      ++it;
    }
  }
  recent_.erase(tabId);
  dropLogged_.erase(tabId);
}

}  // namespace orvia
