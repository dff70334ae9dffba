// The preferences store: text values by key in one JSON file, replaced
// atomically (temporary file, then rename, then the folder synced; on
// Windows a write-through file moved over the old one with write-through)
// so a crash never leaves half a file. A file that cannot be parsed is set aside beside
// itself and the store starts again from empty, so one bad file does not
// cost the device id and the last page on every later run. A file that
// cannot be opened at all makes the call fail; the callers have their
// fallbacks.
//
// The file is read once; after that the values live here, and a change is
// seen by the next read at once. Writing is a thread of the store's own:
// each finished load of a page stores the last URL, and two fsyncs per page
// on the UI thread stalled the whole window on a slow disk. Changes that
// come while a write is under way make one write of the latest values, and
// the store does not go before what it was told is on disk.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/platform/services.h"

namespace orvia {

// The file's text as values: its members whose values are texts (others are
// dropped). An error is the reason the text is unreadable, without quoting
// it: the file holds the last page.
Result<std::map<std::string, std::string>> parsePreferences(std::string_view text);
// The text the store writes for these values.
std::string preferencesText(const std::map<std::string, std::string>& values);

class FilePreferences final : public PreferencesStore {
 public:
  // How a written file, then its folder, reach the disk: syncFile (fsync(2),
  // _commit on Windows, which has no folder to sync), or a slow stand-in in
  // tests.
  using SyncFile = std::function<int(int fd)>;

  explicit FilePreferences(std::filesystem::path file, SyncFile sync = {});
  // A place that could not be found refuses every call with its reason.
  explicit FilePreferences(Result<std::filesystem::path> file, SyncFile sync = {});
  FilePreferences(const FilePreferences&) = delete;
  FilePreferences& operator=(const FilePreferences&) = delete;
  // Waits for the changes not yet written.
  ~FilePreferences() override;

  // $XDG_CONFIG_HOME/ORVIA/preferences.json, else ~/.config/ORVIA/...; both
  // must be absolute. Without either there is no place of the user's own,
  // and a shared one (/tmp) could be prepared by another user: refused.
  // Windows: %APPDATA%\ORVIA\preferences.json (the RoamingAppData folder).
  static Result<std::filesystem::path> defaultPath();

  Task<Result<std::optional<std::string>>> getString(std::string key) override;
  // Completes once the value is here; the file follows in the background
  // (a failure to write it is logged).
  Task<Status> setString(std::string key, std::string value) override;

  Result<std::optional<std::string>> get(const std::string& key);
  // Waits until the value is on disk, and tells how that went.
  Status set(const std::string& key, const std::string& value);

 private:
  // Under mutex_: the values from the file, read on first use.
  Status load();
  Status change(const std::string& key, const std::string& value);
  void reportFailedWrite();
  Result<std::map<std::string, std::string>> readAll();
  // Sets an unparsable file aside as <file>.corrupt-<UTC time>.
  void setAside(const std::string& reason);
  // Removes temporary files of this store that a crash left behind.
  void removeLeftovers();

  // The system's half (file_preferences_posix.cpp, _win32.cpp): the file's
  // whole text, or nothing when there is no file; and `text` as the new
  // file, in one step, on the disk when it returns. A temporary file is
  // named <file>.XXXXXX (six letters or digits).
  static Result<std::optional<std::string>> readText(const std::filesystem::path& file);
  static Status replaceDurably(const std::filesystem::path& file, const std::string& text, const SyncFile& sync);

  // The writer thread's: the loop takes its snapshot under mutex_, and the
  // write itself touches only what never changes after construction.
  Status write(const std::map<std::string, std::string>& values) const;
  void writeChanges() noexcept;

  std::filesystem::path file_;
  std::optional<std::string> unavailable_;
  SyncFile sync_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable written_;
  bool leftoversChecked_ = false;
  std::optional<std::map<std::string, std::string>> values_;
  // Changes are numbered; a write covers every change up to its number.
  std::uint64_t lastChange_ = 0;
  std::uint64_t lastWritten_ = 0;
  Status lastWrite_ = okStatus();
  // Told on the callers' thread, where the log lives.
  std::optional<std::string> unreportedFailure_;
  bool closing_ = false;
  // Joined by the destructor before any member goes.
  std::thread writer_;
};

}  // namespace orvia
