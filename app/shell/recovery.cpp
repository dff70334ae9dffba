/*
 * Brings back tabs whose page stalls or fails. The watchdog tick only marks the active tab with an
 * error, and the retry tick reloads marked tabs, hidden ones included, without clearing the mark.
 * A manual reload clears it at once, and both ways end in _recargarTab.
 */
#include "app/shell/recovery.h"

#include <chrono>

#include "app/platform/log.h"

namespace orvia {

bool Recovery::_urlValida(const std::string& url) {
  return !url.empty() && url != "about:blank" && !url.starts_with("about:");
}

void Recovery::_watchdogTick() {
  if (!screen_.attached() || screen_.tabList().empty() || !screen_.appInForeground() || screen_.wasPaused()) return;
  const auto tab = screen_.tabList().active();
  if (tab == nullptr || tab->errorMessage || !tab->isLoading || !tab->loadStartedAt) return;
  // Whole seconds, cut down: 19.9 s is 19.
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(screen_.executor().now() - *tab->loadStartedAt);
  // With a limit of 20 s, a load 19.9 s old counts as 19 and is left alone; at 20.0 s it is
  // marked.
  if (elapsed >= stallLimit_) screen_.setState([&] { tab->errorMessage = kSinConexion; });
}

void Recovery::_errorRetryTick() {
  if (!screen_.attached() || !screen_.appInForeground() || screen_.wasPaused()) return;
  for (const auto& tab : screen_.tabList().tabs()) {
    if (tab->errorMessage && tab->controller != nullptr) screen_.run(_recargarTab(tab), "_recargarTab");
  }
}

Task<void> Recovery::_reloadActiveTab() {
  const auto tab = screen_.tabList().active();
  if (tab == nullptr || tab->controller == nullptr) co_return;
  // A pending automatic retry would otherwise reload the page again on top of this one.
  if (tab->retryTimer) tab->retryTimer->cancel();
  screen_.setState([&] {
    tab->isLoading = true;
    tab->errorMessage.reset();
    tab->retryCount = 0;
  });
  co_await _recargarTab(tab);
}

Task<void> Recovery::_recargarTab(std::shared_ptr<TabData> tab) {
  // This copy keeps the controller alive across the suspensions below, even if the tab lets go of
  // it.
  const auto controller = tab->controller;
  if (controller == nullptr) co_return;
  bool failed = false;
  try {
    const std::string current = (co_await controller->currentUrl()).value_or("");
    if (_urlValida(current)) {
      failed = !co_await controller->reload();
    } else {
      const std::string target = _urlValida(tab->url) ? tab->url : screen_.baseUrl();
      debugLog("↪️ WebView en about:blank → loadUrl(" + target + ") [" + tab->id + "]");
      failed = !co_await controller->loadUrl(target, {});
    }
  } catch (...) {
    // An exception counts like a failed status. The flag carries it out of the handler, where
    // co_await is not allowed.
    failed = true;
  }
  if (!failed) co_return;
  // One last try; the next retry tick comes anyway.
  try {
    (void)co_await controller->loadUrl(screen_.baseUrl(), {});
  } catch (...) {
    logCaught("Last reload try");
  }
}

}  // namespace orvia
