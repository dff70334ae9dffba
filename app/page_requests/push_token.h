// What runs on a tab's page after every finished load: the push token and
// device id go into the platform's registration fields and are registered
// with the platform, then a style and touch fix is added to the page.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/platform/browser_view.h"
#include "app/platform/services.h"
#include "app/platform/task.h"

namespace orvia {

inline constexpr const char* kRegistroTokenPath = "/sistema/md_notificaciones/registrar_token_web.php";

class PushToken {
 public:
  struct Dependencies {
    std::function<std::optional<std::string>()> fcmToken;
    std::function<void(std::string)> setFcmToken;
    std::function<std::optional<std::string>()> deviceId;
    // None: no push messaging on this system (the desktop has none).
    PushMessaging* push = nullptr;
    HttpClient* http = nullptr;
    std::string baseUrl;
    // Whether the token may go to pages of this host.
    std::function<bool(const std::string& host)> isPlatformHost;
  };

  explicit PushToken(Dependencies deps) : deps_(std::move(deps)) {}

  Task<void> _inyectarTokenEnFormulario(std::shared_ptr<BrowserViewController> controller);
  Task<void> _fixIosTextInput(std::shared_ptr<BrowserViewController> controller);
  // Both, one after the other, as a finished load runs them.
  Task<void> afterLoad(std::shared_ptr<BrowserViewController> controller);

 private:
  Task<void> registerDirectly(std::string origin, std::string token, std::string deviceId);
  Dependencies deps_;
};

// The page script of the token: values go in as JSON string literals, so no
// value can end its string or change the script. It fills nothing on a page
// whose origin is not `origin`.
std::string tokenScript(const std::string& token, const std::string& deviceId, const std::string& origin);
extern const char* const kFixIosTextInputScript;

// The origin ("scheme://host[:port]", no default port) a page's token may go
// to: a platform host's page on https, or on the base URL's own scheme;
// none for any other page, a host-less one (data:, about:blank, blob:)
// included.
std::optional<std::string> tokenOrigin(const std::optional<std::string>& pageUrl, const std::string& baseUrl,
                                       const std::function<bool(const std::string&)>& isPlatformHost);

}  // namespace orvia
