// Decides every navigation, new-window request and download of every view:
// load it, fetch it as a file, load a payment gateway again with the
// platform as referrer, hand it to the system, or open it in a new tab.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/external_links.h"
#include "app/browser/url_classifiers.h"
#include "app/platform/browser_view.h"
#include "app/platform/download_gate.h"
#include "app/platform/task.h"

namespace orvia {

class NavigationPolicy {
 public:
  struct Dependencies {
    std::string baseUrl;
    std::vector<std::string> allowedHosts;      // 18, in policy order
    std::vector<std::string> socialLoginHosts;  // 7
    DownloadGate& downloads;
    ExternalLinks& externalLinks;
    std::function<void(std::string url)> addNewTab;
    std::function<void(Task<void>, std::string name)> run;
  };

  explicit NavigationPolicy(Dependencies deps);

  bool _esUrlPago(const std::string& url) const;
  bool _esUrlLoginSocial(const std::string& url) const;
  // Equal to one of the platform's three hosts or a sub-host of one.
  bool isPlatformHost(const std::string& host) const;
  // An http or https URL on one of the platform's hosts.
  bool isPlatformUrl(const std::string& url) const;
  // A blob: URL made by a page on one of the platform's hosts.
  bool isPlatformBlob(const std::string& url) const;

  Task<NavigationDecision> _shouldOverrideUrlLoading(NavigationRequest request);
  Task<NewWindowHandling> _onCreateWindow(NewWindowRequest request);
  void _onDownloadStart(const std::string& url);

  const std::vector<std::string>& allowedHosts() const { return _allowedHosts; }
  const PaymentPattern& paymentHostPattern() const { return _paymentHostPattern; }
  // Entries 4 to 12 of the allow-list.
  std::vector<std::string> paymentDomains() const;

 private:
  Dependencies deps_;
  const std::vector<std::string> _allowedHosts;
  const PaymentPattern _paymentHostPattern;
  const std::vector<std::string> _socialLoginHosts;
};

}  // namespace orvia
