// The preferences store: text values by key in one JSON file, replaced
// atomically (temporary file, then rename) so a crash never leaves half a
// file. A file that cannot be read or parsed makes every call fail; the
// callers have their fallbacks.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/platform/services.h"

namespace orvia {

class FilePreferences final : public PreferencesStore {
 public:
  explicit FilePreferences(std::filesystem::path file) : file_(std::move(file)) {}

  // $XDG_CONFIG_HOME/ORVIA/preferences.json (~/.config when unset).
  static std::filesystem::path defaultPath();

  Task<Result<std::optional<std::string>>> getString(std::string key) override;
  Task<Status> setString(std::string key, std::string value) override;

  Result<std::optional<std::string>> get(const std::string& key);
  Status set(const std::string& key, const std::string& value);

 private:
  Result<std::map<std::string, std::string>> readAll();
  std::filesystem::path file_;
};

}  // namespace orvia
