// The preferences store: text values by key in one JSON file, replaced
// atomically (temporary file, then rename, then the folder synced) so a crash
// never leaves half a file. A file that cannot be parsed is set aside beside
// itself and the store starts again from empty, so one bad file does not
// cost the device id and the last page on every later run. A file that
// cannot be opened at all makes the call fail; the callers have their
// fallbacks.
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
  // A place that could not be found refuses every call with its reason.
  explicit FilePreferences(Result<std::filesystem::path> file);

  // $XDG_CONFIG_HOME/ORVIA/preferences.json, else ~/.config/ORVIA/...; both
  // must be absolute. Without either there is no place of the user's own,
  // and a shared one (/tmp) could be prepared by another user: refused.
  static Result<std::filesystem::path> defaultPath();

  Task<Result<std::optional<std::string>>> getString(std::string key) override;
  Task<Status> setString(std::string key, std::string value) override;

  Result<std::optional<std::string>> get(const std::string& key);
  Status set(const std::string& key, const std::string& value);

 private:
  Result<std::map<std::string, std::string>> readAll();
  // Sets an unparsable file aside as <file>.corrupt-<UTC time>.
  void setAside(const std::string& reason);
  // Removes temporary files of this store that a crash left behind.
  void removeLeftovers();

  std::filesystem::path file_;
  std::optional<std::string> unavailable_;
  bool leftoversChecked_ = false;
};

}  // namespace orvia
