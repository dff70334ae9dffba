/*
 * Builds the names and texts an installer download needs out of its URL: the local file name, the
 * signature's address, the published name and the release comment. signatureUrl and
 * publishedFileName share pathBounds, so a query or fragment never counts as path for them, while
 * installerFileName cuts the raw text and may keep the query. No state is kept between calls.
 */
#include "app/update/installer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "app/platform/file_names.h"
#include "app/platform/url.h"

namespace orvia {

std::string sanitizeFileName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (std::string_view("<>:\"/\\|?*#").find(c) != std::string_view::npos) c = '_';
  }
  return out;
}

std::string installerFileName(std::string_view url) {
  const auto slash = url.rfind('/');
  return portableFileName(sanitizeFileName(slash == std::string_view::npos ? url : url.substr(slash + 1)));
}

namespace {

// Where the path of an absolute URL begins and ends (before "?" or "#").
std::pair<std::size_t, std::size_t> pathBounds(std::string_view url) {
  const auto scheme = url.find("://");
  const std::size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t end = std::min(url.find_first_of("?#", authority), url.size());
  const std::size_t begin = std::min(url.find('/', authority), end);
  return {begin, end};
}

}  // namespace

std::string signatureUrl(std::string_view installerUrl) {
  const auto [begin, end] = pathBounds(installerUrl);
  std::string out(installerUrl.substr(0, end));
  // With no path the suffix would otherwise join the host name.
  if (begin == end) out += '/';
  out += ".minisig";
  out += installerUrl.substr(end);
  return out;
}

// Rounding to an integer first leaves no decimal separator to vary by locale; 0.126 gives 12.6,
// then 13.
std::string percentText(double progress) { return std::to_string(std::llround(progress * 100.0)) + "%"; }

Status checkDownloadUrl(std::string_view url) {
  const bool web = url.starts_with("http://") || url.starts_with("https://");
  if (!web || !urlHost(url) || url.find_first_of(" \t\r\n") != std::string_view::npos)
    return Error{"URL de descarga no válida: " + std::string(url)};
  return okStatus();
}

std::string publishedFileName(std::string_view url) {
  const auto [begin, end] = pathBounds(url);
  const std::string_view path = url.substr(begin, end - begin);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string releaseComment(std::string_view version, std::int64_t build, std::string_view fileName) {
  return "orvia " + std::string(version) + "+" + std::to_string(build) + " " + std::string(fileName);
}

}  // namespace orvia
