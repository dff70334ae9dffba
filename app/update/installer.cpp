#include "app/update/installer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "app/browser/url_classifiers.h"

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
  return sanitizeFileName(slash == std::string_view::npos ? url : url.substr(slash + 1));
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
  if (begin == end) out += '/';
  out += ".minisig";
  out += installerUrl.substr(end);
  return out;
}

std::string formatBytes(std::int64_t n) {
  if (n < 1024) return std::to_string(n) + " B";
  // Not printf: GTK puts the process into the user's locale, and "1,0 KB"
  // under es_EC is not the text the dialog shows.
  const bool kilo = n < 1048576;
  const double value = static_cast<double>(n) / (kilo ? 1024.0 : 1048576.0);
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  if (ec != std::errc()) return std::to_string(n) + " B";
  return std::string(text, end) + (kilo ? " KB" : " MB");
}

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

bool isProgram(int file) {
  char head[4] = {};
  ssize_t n = 0;
  while ((n = ::pread(file, head, sizeof head, 0)) < 0 && errno == EINTR) {
  }
  if (n >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return true;
  return n >= 2 && head[0] == '#' && head[1] == '!';
}

Result<InstallerFile> InstallerFile::create(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return Error{"no se pudo reemplazar " + path.filename().string() + ": " + std::strerror(errno)};
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return Error{"no se pudo crear " + path.filename().string() + ": " + std::strerror(errno)};
  return InstallerFile(std::move(fd));
}

Status InstallerFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error{"no se pudo escribir el instalador: " + std::string(std::strerror(errno))};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return okStatus();
}

Result<UniqueFd> InstallerFile::finish() {
  if (!fd_) return Error{"el instalador ya se cerró"};
  // Opening the descriptor's /proc entry reaches the same file whatever its
  // name leads to by now.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  UniqueFd reader(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
  const int openError = errno;
  if (fd_.reset() != 0) return Error{"no se pudo cerrar el instalador: " + std::string(std::strerror(errno))};
  if (!reader) return Error{"no se pudo abrir el instalador: " + std::string(std::strerror(openError))};
  return reader;
}

}  // namespace orvia
