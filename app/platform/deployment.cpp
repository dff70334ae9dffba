/*
 * Settles which hosts, keys and size limits the process runs with. loadDeployment takes the path
 * from the environment, warns when the file lies outside the user's settings folder, and passes
 * the file's text to deploymentFromJson. That function starts from a full copy of the production
 * values and overwrites the keys it finds. A file that cannot be opened or is rejected gives plain
 * production values, not a mixture of both.
 */
#include "app/platform/deployment.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/platform/file_preferences.h"
#include "app/platform/log.h"
#include "orvia_release.h"

namespace orvia {

// Cuts indexes 3 to 11 out of allowedHosts by position. The list must hold at least 12 entries, or
// the iterators run past its end; deploymentFromJson keeps this by refusing fewer than 18.
std::vector<std::string> Deployment::paymentDomains() const {
  auto first = allowedHosts.begin() + kFirstPaymentHost;
  return {first, first + kPaymentHostCount};
}

Deployment productionDeployment() {
  Deployment d;
  d.baseUrl = "https://app.orviaaula.com";
  // Given when the build is configured: a key in the source would outlive
  // the publisher's next key change in every old checkout.
  d.installerPublicKey = ORVIA_INSTALLER_PUBLIC_KEY;
  // The order matters: paymentDomains reads by index, so a host inserted before index 12 would
  // shift a payment domain out of its slice. Extra hosts belong at the end.
  d.allowedHosts = {
      "app.orviaaula.com",
      "sanjose.orviaaula.com",
      "orviaaula.com",
      "payphonetodoesposible.com",
      "pay.payphonetodoesposible.com",
      "kushkipagos.com",
      "paymentez.com",
      "datafast.com.ec",
      "deuna.app",
      "mercadopago.com",
      "paypal.com",
      "stripe.com",
      "accounts.google.com",
      "accounts.youtube.com",
      "google.com",
      "googleusercontent.com",
      "gstatic.com",
      "googleapis.com",
  };
  d.socialLoginHosts = {
      "accounts.google.com", "accounts.youtube.com",  "facebook.com", "fb.com",
      "fbcdn.net",           "googleusercontent.com", "gstatic.com",
  };
  d.meetingHost = "meet.orviaaula.com";
  d.zoomWebDomains = {"zoom.us", "zoom.com"};
  d.jitsiDomain = "meet.jit.si";
  d.eightByEightDomain = "8x8.vc";
  d.installerPublisher = "ORVIA";
  return d;
}

Result<Deployment> deploymentFromJson(const std::string& text) {
  Deployment d = productionDeployment();
  try {
    const auto j = nlohmann::json::parse(text);
    if (!j.is_object()) return Error{"the deployment file must hold a JSON object"};
    // An absent key leaves the production value. A value of another type, such as 5 for baseUrl,
    // makes get throw, which rejects the whole file.
    auto text_member = [&](const char* key, std::string& out) {
      if (j.contains(key)) out = j.at(key).get<std::string>();
    };
    // Lists whose entries have fixed places need at least those; the
    // allow-list may go on with more hosts (a payment service's or Google's
    // country hosts), which stay in the app like any other entry.
    enum class Extra { Refused, Allowed };
    // Checks a temporary list before it replaces the production one. With a count of 18 and
    // Extra::Allowed, 17 hosts fail and 20 pass; with 7 and Extra::Refused, 8 fail too.
    auto list_member = [&](const char* key, std::vector<std::string>& out, std::size_t count, Extra extra) {
      if (!j.contains(key)) return;
      auto v = j.at(key).get<std::vector<std::string>>();
      if (v.size() < count || (extra == Extra::Refused && v.size() != count))
        throw std::runtime_error(std::string(key) + " needs " + (extra == Extra::Allowed ? "at least " : "") +
                                 std::to_string(count) + " entries");
      for (const auto& entry : v) {
        if (entry.empty()) throw std::runtime_error(std::string(key) + " has an empty entry");
      }
      out = std::move(v);
    };
    text_member("baseUrl", d.baseUrl);
    list_member("allowedHosts", d.allowedHosts, Deployment::kAllowedHostCount, Extra::Allowed);
    list_member("socialLoginHosts", d.socialLoginHosts, 7, Extra::Refused);
    text_member("meetingHost", d.meetingHost);
    list_member("zoomWebDomains", d.zoomWebDomains, 2, Extra::Refused);
    text_member("jitsiDomain", d.jitsiDomain);
    text_member("eightByEightDomain", d.eightByEightDomain);
    text_member("installerPublisher", d.installerPublisher);
    text_member("installerPublicKey", d.installerPublicKey);
    // The pointers lead into d, so the value is stored before its check. That does no harm,
    // because a throw discards d.
    for (const auto& [key, value] :
         {std::pair{"maxInstallerBytes", &d.maxInstallerBytes}, std::pair{"maxPageFileBytes", &d.maxPageFileBytes}}) {
      if (!j.contains(key)) continue;
      *value = j.at(key).get<std::int64_t>();
      if (*value <= 0) throw std::runtime_error(std::string(key) + " must be positive");
    }
  } catch (const std::exception& e) {
    // Parse errors, wrong types and the checks above all end here as one message.
    return Error{e.what()};
  }
  while (!d.baseUrl.empty() && d.baseUrl.back() == '/') d.baseUrl.pop_back();
  return d;
}

namespace {

// Resolves symlinks and ".." first, then compares whole path components: /a/ORVIA is a prefix of
// /a/ORVIA/x but not of /a/ORVIA-old/x. A path that cannot be resolved counts as outside, so it
// gets reported.
bool insideFolder(const std::filesystem::path& file, const std::filesystem::path& folder) {
  std::error_code ec;
  const auto f = std::filesystem::weakly_canonical(file, ec);
  if (ec) return false;
  const auto d = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return false;
  const auto [end, unused] = std::mismatch(d.begin(), d.end(), f.begin(), f.end());
  return end == d.end();
}

// A file that names another platform changes where the user's session, files
// and installers come from: one the user did not put in their own settings
// (a test's, a demo's, or planted through the environment) must be seen.
void reportForeignFile(const std::string& path) {
  // Without a known settings folder the file is reported as well. The report only logs; the caller
  // still uses the file.
  const auto config = FilePreferences::defaultPath();
  if (config && insideFolder(path, config.value().parent_path())) return;
  debugLog("⚠️⚠️⚠️ ATENCIÓN: archivo de despliegue fuera de la configuración del usuario: " + path +
           " (la plataforma y las claves pueden no ser las de ORVIA)");
}

}  // namespace

Deployment loadDeployment() {
  const char* path = std::getenv("ORVIA_DEPLOYMENT_FILE");
  if (path == nullptr || *path == '\0') return productionDeployment();
  reportForeignFile(path);
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  // Tests whether the file opened. An empty file passes here and is turned down by the JSON parser
  // instead.
  if (!in) {
    debugLog(std::string("Deployment file not readable, using production values: ") + path);
    return productionDeployment();
  }
  auto parsed = deploymentFromJson(buffer.str());
  if (!parsed) {
    debugLog("Deployment file ignored (" + parsed.error() + "): " + path);
    return productionDeployment();
  }
  return std::move(parsed.value());
}

}  // namespace orvia
