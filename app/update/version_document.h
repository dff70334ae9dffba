// The version document of the platform and how it is compared with the
// installed release.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform/result.h"
#include "app/update/platform_key.h"
#include "app/update/version_check.h"

namespace orvia {

// Installer URLs by platform key; members that are not text are kept as
// none (only the platform's own member has to be text).
using InstallerUrls = std::map<std::string, std::optional<std::string>>;

// A release as the version document and the package information name it.
struct Release {
  std::string version;
  std::int64_t build = 0;
};

// A build number text as an integer; text that is not one counts as 0.
std::int64_t parseBuildNumber(std::string_view text);

// True when every dot-separated part of both texts is a decimal integer and
// `a` is lower than `b` at the first part where they differ (missing parts
// count as 0).
bool isLowerVersion(std::string_view a, std::string_view b);

// The platform's member of the merged urls, or none.
std::optional<std::string> platformUrl(const InstallerUrls& urls, std::string_view platform);

// What a version document says: the check's answer, and the latest release
// with its build number (which the installer's signature has to name).
struct VersionDocument {
  VersionCheckResult answer;
  Release latest;
};

// The answer for a 200 document; a failure is a value of the wrong type or
// text that is not a JSON object.
Result<VersionDocument> readVersionDocument(const std::string& json, const Release& installed,
                                            std::string_view platform = kPlatformKey);

}  // namespace orvia
