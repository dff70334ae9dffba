#include "app/platform/file_preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace orvia {

std::filesystem::path FilePreferences::defaultPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  if (config != nullptr && *config == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home != nullptr ? home : "/tmp") / ".config";
  }
  return base / "ORVIA" / "preferences.json";
}

Result<std::map<std::string, std::string>> FilePreferences::readAll() {
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) return std::map<std::string, std::string>{};
  std::ifstream in(file_, std::ios::binary);
  if (!in) return Error{"cannot read " + file_.string()};
  std::stringstream buffer;
  buffer << in.rdbuf();
  try {
    auto json = nlohmann::json::parse(buffer.str());
    if (!json.is_object()) return Error{"preferences file is not an object"};
    std::map<std::string, std::string> values;
    for (auto& [key, value] : json.items()) {
      if (value.is_string()) values[key] = value.get<std::string>();
    }
    return values;
  } catch (const std::exception& e) {
    return Error{std::string("preferences file is corrupt: ") + e.what()};
  }
}

Result<std::optional<std::string>> FilePreferences::get(const std::string& key) {
  auto values = readAll();
  if (!values) return Error{values.error()};
  auto it = values.value().find(key);
  if (it == values.value().end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

Status FilePreferences::set(const std::string& key, const std::string& value) {
  auto values = readAll();
  if (!values) return Error{values.error()};
  values.value()[key] = value;
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec) return Error{"cannot create " + file_.parent_path().string() + ": " + ec.message()};

  const std::string text = nlohmann::json(values.value()).dump(2) + "\n";
  std::string temp = file_.string() + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return Error{std::string("cannot write preferences: ") + std::strerror(errno)};
  bool written = true;
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  written = written && ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  if (!written || std::rename(temp.c_str(), file_.c_str()) != 0) {
    const std::string reason = std::strerror(written ? errno : saved);
    ::unlink(temp.c_str());
    return Error{"cannot write preferences: " + reason};
  }
  return okStatus();
}

Task<Result<std::optional<std::string>>> FilePreferences::getString(std::string key) { co_return get(key); }

Task<Status> FilePreferences::setString(std::string key, std::string value) { co_return set(key, value); }

}  // namespace orvia
