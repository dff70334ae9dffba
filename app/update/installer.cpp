#include "app/update/installer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <algorithm>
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

bool isProgram(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[4] = {};
  const ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) return true;
  return n >= 2 && head[0] == '#' && head[1] == '!';
}

Result<InstallerFile> InstallerFile::create(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return Error{"no se pudo reemplazar " + path.filename().string() + ": " + std::strerror(errno)};
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"no se pudo crear " + path.filename().string() + ": " + std::strerror(errno)};
  return InstallerFile(fd);
}

InstallerFile::InstallerFile(InstallerFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstallerFile::~InstallerFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status InstallerFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error{"no se pudo escribir el instalador: " + std::string(std::strerror(errno))};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return okStatus();
}

Status InstallerFile::close() {
  const int fd = std::exchange(fd_, -1);
  if (fd < 0) return okStatus();
  if (::close(fd) != 0) return Error{"no se pudo cerrar el instalador: " + std::string(std::strerror(errno))};
  return okStatus();
}

}  // namespace orvia
