// Links that belong outside the app: other schemes (mail, telephone,
// messaging), Zoom meetings (handed to the Zoom app as join links) and web
// pages of hosts that are not on the allow-list (the default browser).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/services.h"
#include "app/platform/task.h"
#include "app/platform/user_feedback.h"

namespace orvia {

class ExternalLinks {
 public:
  struct Config {
    std::vector<std::string> allowedHosts;
    std::string meetingHost;
    std::vector<std::string> zoomWebDomains;
    std::string jitsiDomain;
    std::string eightByEightDomain;
  };
  struct Dependencies {
    Config config;
    UrlLauncher* launcher = nullptr;
    SnackBar* snacks = nullptr;
    std::function<bool()> attached;
  };

  explicit ExternalLinks(Dependencies deps);

  // True when the link was handed to the system and the view must not load it.
  Task<bool> _abrirLinkExterno(std::string url);
  bool _esUrlVideoconferencia(const std::string& url) const;
  std::optional<std::string> _zoomDeepLink(const std::string& url) const;
  // Equal to an allow-list entry or a sub-host of one.
  bool isAllowedHost(const std::string& host) const;

  static const std::vector<std::string>& externalSchemes();

 private:
  void showCannotOpen(const std::string& url);
  Dependencies deps_;
};

}  // namespace orvia
