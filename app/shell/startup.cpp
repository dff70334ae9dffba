/*
 * Takes the screen from launch to its first tab: device id, version text, update check and start
 * URL. The check and the first tab overlap and meet through _checkingVersion, _updateForced and
 * _preparedTab, so whichever finishes last opens the tab, and a forced update discards it. The
 * last useful URL is filtered both when saved and when read back.
 */
#include "app/shell/startup.h"

#include <random>
#include <stdexcept>

#include "app/browser/navigation_policy.h"
#include "app/platform/log.h"
#include "app/platform/startup_trace.h"
#include "app/platform/text.h"
#include "app/shell/screen_host.h"

namespace orvia {

StartUp::StartUp(Dependencies deps) : deps_(deps) {}

Task<void> StartUp::_initFCM() { co_return; }

std::string StartUp::_generateRandomString() {
  static constexpr std::string_view kChars = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 generator{std::random_device{}()};
  // Both bounds are inclusive, hence the minus one: of the 36 characters, index 0 gives a, 26
  // gives 0 and 35 gives 9.
  std::uniform_int_distribution<std::size_t> pick(0, kChars.size() - 1);
  std::string out;
  for (int i = 0; i < 8; ++i) out += kChars[pick(generator)];
  return out;
}

Task<void> StartUp::_initDeviceId() {
  PreferencesStore* prefs = deps_.services.preferences;
  if (prefs == nullptr) throw std::runtime_error("preferences store unavailable");
  // A failed read throws instead of counting as no id, so it cannot replace an id that is already
  // stored.
  auto stored = std::move(co_await prefs->getString("device_id")).valueOrThrow();
  std::string id;
  if (stored) {
    id = *stored;
  } else {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deps_.screen.executor().wallNow().time_since_epoch())
            .count();
    // Milliseconds and eight random characters, such as vantix_1700000000000_k3x9a0bq, keep two
    // installs started in the same millisecond apart.
    id = "vantix_" + std::to_string(ms) + "_" + _generateRandomString();
    // If the write fails, this throws before _deviceId is set, so no id is used that the next run
    // would not find.
    std::move(co_await prefs->setString("device_id", id)).valueOrThrow();
  }
  _deviceId = id;
  debugLog("📱 Device ID: " + shownDeviceId(id));
}

// Failures end here in the log, and the version text stays empty.
Task<void> StartUp::_cargarVersionApp() {
  try {
    if (deps_.services.packageInfo == nullptr) throw std::runtime_error("package information unavailable");
    auto info = std::move(co_await deps_.services.packageInfo->load()).valueOrThrow();
    const std::string version = trimUnicode(info.version);
    const std::string build = trimUnicode(info.buildNumber);
    // Version 1.4.0 with build 27 gives 1.4.0+27; with a blank build it gives 1.4.0.
    const std::string text = build.empty() ? version : version + "+" + build;
    if (deps_.screen.attached()) deps_.screen.setState([&] { _appVersion = text; });
  } catch (const std::exception& e) {
    debugLog(std::string("No se pudo leer la versión: ") + e.what());
  }
}

Task<void> StartUp::_checkVersion() {
  ScreenContext& screen = deps_.screen;
  startupStep("version check started");
  // The first page loads behind the splash while the check runs, and shows
  // only once the check has said that no update is due.
  screen.run(_crearPrimeraPestana(), "_crearPrimeraPestana");
  const VersionCheckResult result = co_await deps_.versionGate.check();
  startupStep("version check answered");
  // An update that is not forced takes the normal path below, without a dialog.
  if (result.hasUpdate && result.forceUpdate) {
    // Also stops a first-tab operation that is still reading its URL: it finds the flag set and
    // makes no tab.
    _updateForced = true;
    // The exchange clears the member first, while its temporary result keeps the tab, and so the
    // id passed by reference, alive through the call.
    if (_preparedTab != nullptr) screen.discardPreparedTab(std::exchange(_preparedTab, nullptr)->id);
    if (screen.attached()) {
      co_await deps_.versionGate.showUpdateDialog(result.latestVersion, result.message, result.downloadUrl);
      if (!screen.attached()) co_return;
      deps_.host.exitProcess(0);
    }
    // _checkingVersion stays true on this path, so the splash is not lifted.
    co_return;
  }
  if (!screen.attached()) co_return;
  // Cleared before the tab is looked for: a first-tab operation that finishes later sees false and
  // opens its tab itself.
  screen.setState([&] { _checkingVersion = false; });
  // Else the start URL is still being read, and the tab opens when it is.
  if (_preparedTab != nullptr) screen.openTab(std::exchange(_preparedTab, nullptr));
}

Task<void> StartUp::_crearPrimeraPestana() {
  // The version request goes out first; the view is made on the loop's next
  // turn.
  co_await SleepFor{Millis(0)};
  const std::string start = co_await _urlInicial();
  if (!deps_.screen.attached() || _updateForced) co_return;
  auto tab = std::make_shared<TabData>();
  tab->id = deps_.screen.tabList().genTabId();
  tab->url = start;
  // Still true means the URL was read before the check answered, so the tab waits in _preparedTab
  // for _checkVersion to open it.
  if (_checkingVersion) {
    _preparedTab = tab;
    deps_.screen.prepareTab(std::move(tab));
  } else {
    deps_.screen.openTab(std::move(tab));
  }
}

// The words match anywhere in the URL, query included, so a help page with login in its path is
// refused too. Schemes other than http and https fail the prefix test.
bool StartUp::isTransient(const std::string& url) const {
  return url.empty() || url == "about:blank" || !url.starts_with("http") || containsText(url, "login") ||
         containsText(url, "valida.php") || containsText(url, "logout") || containsText(url, "md_autenticacion") ||
         deps_.policy._esUrlPago(url) || deps_.policy._esUrlLoginSocial(url);
}

// Falls back to the base URL when there is no store, the read fails, nothing is saved or the saved
// URL is transient.
Task<std::string> StartUp::_urlInicial() {
  const std::string& base = deps_.screen.baseUrl();
  PreferencesStore* prefs = deps_.services.preferences;
  if (prefs == nullptr) co_return base;
  auto stored = co_await prefs->getString("ultima_url");
  if (!stored) co_return base;
  const std::string url = trimUnicode(stored.value().value_or(""));
  if (isTransient(url)) co_return base;
  co_return url;
}

Task<void> StartUp::_guardarUltimaUrl(std::string raw) {
  const std::string url = trimUnicode(raw);
  // A refused URL leaves the earlier one stored. The extra page name is tested only on saving, not
  // when the start URL is read.
  if (isTransient(url) || containsText(url, "payphone_respuesta.php")) co_return;
  PreferencesStore* prefs = deps_.services.preferences;
  if (prefs == nullptr) co_return;
  // A failed write keeps the previous last URL.
  (void)co_await prefs->setString("ultima_url", url);
}

Task<void> StartUp::_guardarUrlActual() {
  const auto tab = deps_.screen.tabList().active();
  if (tab == nullptr || tab->controller == nullptr) co_return;
  const auto controller = tab->controller;
  const auto current = co_await controller->currentUrl();
  // A view without a current URL gives an empty string, which is refused as transient, so the
  // stored URL survives.
  co_await _guardarUltimaUrl(current.value_or(""));
}

Task<bool> StartUp::_checkRequiredPermissions() {
  // The change is empty; the call serves only to request a rebuild.
  if (deps_.screen.attached()) deps_.screen.setState([] {});
  co_return true;
}

}  // namespace orvia
