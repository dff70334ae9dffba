// Where this installation points: the platform and the outside services the
// navigation policy and the updater name. Production values are built in;
// the demo and the tests replace them with a JSON file named by the
// ORVIA_DEPLOYMENT_FILE environment variable (see README).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/platform/result.h"

namespace orvia {

struct Deployment {
  // Scheme https, the platform's app host, no path and no trailing slash.
  std::string baseUrl;
  // 1 app host, 2 a school's sub-host, 3 the platform's bare domain,
  // 4-12 the nine payment domains, 13-18 the six Google domains.
  std::vector<std::string> allowedHosts;
  std::vector<std::string> socialLoginHosts;  // seven, in policy order
  std::string meetingHost;
  std::vector<std::string> zoomWebDomains;  // two
  std::string jitsiDomain;
  std::string eightByEightDomain;
  std::string installerPublisher;
  // Ed25519 public key of the installer publisher, minisign format (base64).
  std::string installerPublicKey;
  // The largest installer the client downloads.
  std::int64_t maxInstallerBytes = std::int64_t{2} << 30;
  // The most a file that a page asks the app to print, share or save may
  // take.
  std::int64_t maxPageFileBytes = std::int64_t{2} << 30;

  // The allow-list's fixed places; a deployment may add hosts after them.
  static constexpr std::size_t kAllowedHostCount = 18;
  static constexpr std::size_t kFirstPaymentHost = 3;  // index of entry 4
  static constexpr std::size_t kPaymentHostCount = 9;

  std::vector<std::string> paymentDomains() const;
};

Deployment productionDeployment();

// Production values with the file's members laid over them.
Result<Deployment> deploymentFromJson(const std::string& json);

// The deployment of this run: the file named by ORVIA_DEPLOYMENT_FILE when
// set (a file that cannot be read or parsed is reported and ignored).
Deployment loadDeployment();

}  // namespace orvia
