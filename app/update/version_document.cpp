/*
 * Turns the text of a version document into the check's answer and the latest release, or into an
 * error. Values start from the installed release, the document's top-level members replace them,
 * and the section for the platform under `platforms` replaces those in turn; only then are the
 * URLs checked and the versions compared. Helpers report a wrong type by throwing, and
 * readVersionDocument() catches that together with parser errors, so both reach the caller as an
 * Error.
 */
#include "app/update/version_document.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvia {
namespace {

using nlohmann::json;

// from_chars takes no leading plus, so one is dropped first. It stops at the first character it
// cannot use, hence the test that it reached the end: "51a" gives none, not 51. A number too large
// for 64 bits gives none too.
std::optional<std::int64_t> readInteger(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::vector<std::int64_t>> versionParts(std::string_view text) {
  std::vector<std::int64_t> parts;
  while (true) {
    const auto dot = text.find('.');
    // Without a dot, substr takes all the rest. An empty part, as in "5..19" or after a trailing
    // dot, is no integer and voids the whole text.
    auto part = readInteger(text.substr(0, dot));
    if (!part) return std::nullopt;
    parts.push_back(*part);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

[[noreturn]] void typeError(const std::string& what) { throw std::runtime_error(what); }

// A member that may be absent or null; otherwise it must have the type.
const json* present(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// The key must be there and not null: callers ask present() first.
std::string textMember(const json& object, const char* key, const std::string& where) {
  const json* v = present(object, key);
  if (!v->is_string()) typeError(where + key + " no es texto");
  return v->get<std::string>();
}

// Same keys replaced, new keys added.
void layUrls(const json& object, std::map<std::string, json>& urls) {
  for (const auto& [key, value] : object.items()) urls[key] = value;
}

}  // namespace

std::int64_t parseBuildNumber(std::string_view text) { return readInteger(text).value_or(0); }

bool isLowerVersion(std::string_view a, std::string_view b) {
  const auto pa = versionParts(a);
  const auto pb = versionParts(b);
  // Unreadable text on either side gives false whichever way round the two are passed, so
  // "5.1.19-beta" cannot announce an update by its version alone.
  if (!pa || !pb) return false;
  const std::size_t n = std::max(pa->size(), pb->size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t x = i < pa->size() ? (*pa)[i] : 0;
    const std::int64_t y = i < pb->size() ? (*pb)[i] : 0;
    if (x != y) return x < y;
  }
  return false;
}

std::optional<std::string> platformUrl(const InstallerUrls& urls, std::string_view platform) {
  auto it = urls.find(std::string(platform));
  if (it == urls.end()) return std::nullopt;
  return it->second;
}

Result<VersionDocument> readVersionDocument(const std::string& text, const Release& installed,
                                            std::string_view platform) {
  try {
    const json doc = json::parse(text);
    if (!doc.is_object()) return Error{"el documento de versión no es un objeto JSON"};

    std::string latestVersion = installed.version;
    std::int64_t latestBuild = installed.build;
    bool force = false;
    std::optional<std::string> message;
    std::map<std::string, json> urls;

    if (present(doc, "latest_version")) latestVersion = textMember(doc, "latest_version", "");
    if (const json* v = present(doc, "latest_build")) {
      if (!v->is_number_integer()) typeError("latest_build no es un entero");
      // Unsigned values above the signed maximum are capped; a plain conversion would turn them
      // negative and hide the update.
      latestBuild = v->is_number_unsigned() && v->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()
                        ? std::numeric_limits<std::int64_t>::max()
                        : v->get<std::int64_t>();
    }
    if (const json* v = present(doc, "force_update")) {
      if (!v->is_boolean()) typeError("force_update no es booleano");
      force = v->get<bool>();
    }
    if (present(doc, "message")) message = textMember(doc, "message", "");
    if (const json* v = present(doc, "urls")) {
      if (!v->is_object()) typeError("urls no es un objeto");
      layUrls(*v, urls);
    }

    const json* platforms = present(doc, "platforms");
    const std::string key(platform);
    const json* section = platforms != nullptr && platforms->is_object() ? present(*platforms, key.c_str()) : nullptr;
    if (section != nullptr && section->is_object()) {
      const std::string where = "platforms." + key + ".";
      if (present(*section, "latest_version")) latestVersion = textMember(*section, "latest_version", where);
      if (const json* v = present(*section, "latest_build")) {
        if (!v->is_number()) typeError(where + "latest_build no es un número");
        if (v->is_number_float()) {
          // The section accepts fractions, cut toward zero: 53.9 gives 53. The limits at 9.2e18
          // lie just inside the signed 64-bit range, about 9.22e18, so the cast, undefined beyond
          // it, stays in range.
          const double d = std::trunc(v->get<double>());
          latestBuild = d >= 9.2e18    ? std::numeric_limits<std::int64_t>::max()
                        : d <= -9.2e18 ? std::numeric_limits<std::int64_t>::min()
                                       : static_cast<std::int64_t>(d);
        } else if (v->is_number_unsigned() && v->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
          latestBuild = std::numeric_limits<std::int64_t>::max();
        } else {
          latestBuild = v->get<std::int64_t>();
        }
      }
      if (const json* v = present(*section, "force_update")) {
        if (!v->is_boolean()) typeError(where + "force_update no es booleano");
        force = v->get<bool>();
      }
      if (const json* v = present(*section, "urls"); v != nullptr && v->is_object()) layUrls(*v, urls);
    }

    // Only the platform's own installer URL has to be text.
    InstallerUrls merged;
    // Types are checked after merging, so a top-level 5 for the platform does no harm once its
    // section replaces it with text.
    for (const auto& [name, value] : urls) {
      if (value.is_string()) {
        merged[name] = value.get<std::string>();
      } else if (name == key && !value.is_null()) {
        typeError("urls." + key + " no es texto");
      } else {
        merged[name] = std::nullopt;
      }
    }

    VersionCheckResult result;
    // Either sign is enough: with 5.1.19 build 51 installed, version 5.0 with build 60 counts as
    // an update.
    result.hasUpdate = isLowerVersion(installed.version, latestVersion) || latestBuild > installed.build;
    result.forceUpdate = force;
    result.downloadUrl = platformUrl(merged, platform);
    result.message = std::move(message);
    // Copied here because the next line moves latestVersion away.
    result.latestVersion = latestVersion;
    return VersionDocument{std::move(result), Release{std::move(latestVersion), latestBuild}};
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

}  // namespace orvia
