/*
 * Keeps text values in memory behind one mutex and mirrors them to a JSON file. The first get or
 * change reads the file through load; after that, reads are served from values_. A change updates
 * the map, takes the next number and wakes the writer thread, which copies the map under the lock
 * and writes the copy with the lock released. set waits until the written number reaches its own,
 * while setString returns right after the change. The destructor lets the writer finish, joins it
 * and logs a failure not yet reported.
 */
#include "app/platform/file_preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/platform/log.h"

namespace orvia {
namespace {

// A temporary file that a crash left behind is older than any write takes;
// a younger one may belong to another instance writing right now.
constexpr auto kLeftoverAge = std::chrono::minutes(1);
constexpr std::string_view kTempSuffix = "XXXXXX";

std::optional<std::filesystem::path> absoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  // Unset, empty and relative values count as absent alike; the first character of an empty text
  // is its terminator, not a slash.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// mkstemp's replacement for the six X: letters and digits.
bool isTempName(const std::string& name, const std::string& base) {
  // For preferences.json the name must have 16 + 1 + 6 = 23 characters: preferences.json.Ab12Cd
  // passes, while a file set aside as .corrupt- plus a time is longer and stays.
  if (name.size() != base.size() + 1 + kTempSuffix.size() || !name.starts_with(base + ".")) return false;
  for (std::size_t i = base.size() + 1; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::string utcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

}  // namespace

Result<std::map<std::string, std::string>> parsePreferences(std::string_view text) {
  // The parser's own message quotes the file, which holds the last page: not
  // for the log.
  try {
    auto json = nlohmann::json::parse(text);
    if (!json.is_object()) return Error{"no es un objeto JSON"};
    std::map<std::string, std::string> values;
    for (auto& [key, value] : json.items()) {
      // Members that are not texts are skipped: {"a": "x", "b": 3} yields a alone, and the next
      // write, made from this map, leaves b out of the file.
      if (value.is_string()) values[key] = value.get<std::string>();
    }
    return values;
  } catch (const std::exception&) {
    return Error{"no es JSON"};
  }
}

std::string preferencesText(const std::map<std::string, std::string>& values) {
  // dump throws on text that is not valid UTF-8. write calls this before it creates the temporary
  // file, and writeChanges turns the exception into a failed write.
  return nlohmann::json(values).dump(2) + "\n";
}

FilePreferences::FilePreferences(std::filesystem::path file, SyncFile sync)
    : file_(std::move(file)), sync_(sync ? std::move(sync) : SyncFile(&::fsync)) {}

FilePreferences::FilePreferences(Result<std::filesystem::path> file, SyncFile sync)
    : sync_(sync ? std::move(sync) : SyncFile(&::fsync)) {
  if (file)
    file_ = std::move(file.value());
  else
    unavailable_ = file.error();
}

FilePreferences::~FilePreferences() {
  {
    // Set under the lock, so that the writer cannot test its condition, miss the flag and then
    // sleep through the notification.
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (writer_.joinable()) writer_.join();
  // After the join, so that a failure of the very last write is still logged.
  reportFailedWrite();
}

Result<std::filesystem::path> FilePreferences::defaultPath() {
  std::filesystem::path base;
  if (auto config = absoluteEnv("XDG_CONFIG_HOME")) {
    base = *config;
  } else if (auto home = absoluteEnv("HOME")) {
    base = *home / ".config";
  } else {
    return Error{"no hay carpeta personal (HOME)"};
  }
  return base / "ORVIA" / "preferences.json";
}

void FilePreferences::removeLeftovers() {
  if (leftoversChecked_) return;
  // Marked before the scan: one pass per store, even when the read after it fails and load runs
  // again.
  leftoversChecked_ = true;
  std::error_code ec;
  const std::string base = file_.filename().string();
  const auto now = std::filesystem::file_time_type::clock::now();
  // With ec given, a folder that does not exist yet yields an empty range instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(file_.parent_path(), ec)) {
    if (!isTempName(entry.path().filename().string(), base) || !entry.is_regular_file(ec)) continue;
    const auto written = entry.last_write_time(ec);
    if (!ec && now - written > kLeftoverAge) std::filesystem::remove(entry.path(), ec);
  }
}

void FilePreferences::setAside(const std::string& reason) {
  const std::string stem = file_.string() + ".corrupt-" + utcStamp();
  std::filesystem::path aside = stem;
  std::error_code ec;
  // rename would replace an existing file, so a second bad file within the same second gets -2,
  // the next one -3.
  for (int n = 2; std::filesystem::exists(aside, ec); ++n) aside = stem + "-" + std::to_string(n);
  if (std::rename(file_.c_str(), aside.c_str()) != 0) {
    debugLog("⚠️ Preferencias ilegibles (" + reason + "), no se pudieron apartar: " + std::strerror(errno));
    return;
  }
  debugLog("⚠️ Preferencias ilegibles (" + reason + "): apartadas como " + aside.filename().string() +
           ", se empieza de cero");
}

Result<std::map<std::string, std::string>> FilePreferences::readAll() {
  if (unavailable_) return Error{*unavailable_};
  removeLeftovers();
  const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  // No file yet means an empty store, not a failure. Other errors leave values_ unset, so the next
  // call tries the file again.
  if (fd < 0 && errno == ENOENT) return std::map<std::string, std::string>{};
  if (fd < 0) return Error{"cannot read " + file_.string() + ": " + std::strerror(errno)};
  std::string text;
  char block[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, block, sizeof block)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  // Kept before close, which may overwrite errno.
  const int readError = errno;
  ::close(fd);
  // Returns before parsing, so a file read halfway is not mistaken for a corrupt one and moved
  // away.
  if (n < 0) return Error{"cannot read " + file_.string() + ": " + std::strerror(readError)};

  auto values = parsePreferences(text);
  if (values) return values;
  setAside(values.error());
  return std::map<std::string, std::string>{};
}

Status FilePreferences::load() {
  if (unavailable_) return Error{*unavailable_};
  if (values_) return okStatus();
  auto values = readAll();
  if (!values) return Error{values.error()};
  values_ = std::move(values.value());
  return okStatus();
}

void FilePreferences::reportFailedWrite() {
  std::optional<std::string> failure;
  {
    std::lock_guard lock(mutex_);
    // Taking the message out means one failure is logged once; the log call comes after the lock
    // is released.
    failure.swap(unreportedFailure_);
  }
  if (failure) debugLog("⚠️ No se pudieron guardar las preferencias: " + *failure);
}

Result<std::optional<std::string>> FilePreferences::get(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (auto loaded = load(); !loaded) return Error{loaded.error()};
  auto it = values_->find(key);
  if (it == values_->end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

Status FilePreferences::change(const std::string& key, const std::string& value) {
  if (auto loaded = load(); !loaded) return loaded;
  auto [it, added] = values_->try_emplace(key, value);
  // Storing the value already held takes no number and causes no write.
  if (!added && it->second == value) return okStatus();
  it->second = value;
  ++lastChange_;
  // The thread starts with the first change, so a store that is merely read has none. It blocks on
  // mutex_ until the caller lets go.
  if (!writer_.joinable()) {
    try {
      writer_ = std::thread(&FilePreferences::writeChanges, this);
    } catch (const std::system_error& e) {
      return Error{std::string("cannot write preferences: ") + e.what()};
    }
  }
  changed_.notify_one();
  return okStatus();
}

Status FilePreferences::set(const std::string& key, const std::string& value) {
  // Before the lock, since reportFailedWrite takes mutex_ itself, and before the reset below,
  // which would drop a failure left by an earlier setString.
  reportFailedWrite();
  std::unique_lock lock(mutex_);
  if (auto changed = change(key, value); !changed) return changed;
  const std::uint64_t mine = lastChange_;
  // At least mine rather than equal: one write may cover later changes too.
  written_.wait(lock, [&] { return lastWritten_ >= mine; });
  unreportedFailure_.reset();  // the caller hears of it
  return lastWrite_;
}

void FilePreferences::writeChanges() noexcept {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || lastChange_ > lastWritten_; });
    // Equal numbers here mean the store is closing with nothing left to write; pending changes get
    // their write first.
    if (lastChange_ == lastWritten_) return;
    // Taken under the same lock as the copy. If the copy holds changes 1 to 3 and 4 arrives during
    // the write, lastWritten_ becomes 3 and the loop goes round again for 4.
    const std::uint64_t covered = lastChange_;
    Status result = Error{"cannot write preferences"};
    try {
      const auto values = *values_;
      lock.unlock();
      result = write(values);
    } catch (const std::exception& e) {
      result = Error{std::string("cannot write preferences: ") + e.what()};
    } catch (...) {
      result = Error{"cannot write preferences: unknown failure"};
    }
    // The copy can throw with the lock still held, the write with it released; the fields below
    // need it held either way.
    if (!lock.owns_lock()) lock.lock();
    // A failure is not tried again on its own: the next change writes all.
    lastWritten_ = covered;
    if (!result) unreportedFailure_ = result.error();
    lastWrite_ = std::move(result);
    written_.notify_all();
  }
}

Status FilePreferences::write(const std::map<std::string, std::string>& values) const {
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec) return Error{"cannot create " + file_.parent_path().string() + ": " + ec.message()};
  const std::string text = preferencesText(values);
  // In the target's own folder, so that the rename stays within one file system and replaces the
  // old file in one step.
  std::string temp = file_.string() + "." + std::string(kTempSuffix);
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Error{std::string("cannot write preferences: ") + std::strerror(errno)};
  bool written = true;
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    // write may take less than it was given: 4096 of 5000 bytes leaves 904 for the next round.
    done += static_cast<std::size_t>(n);
  }
  // The content is synced before the rename; otherwise a crash could leave the final name on a
  // file whose data had not arrived.
  written = written && sync_(fd) == 0;
  const int saved = errno;
  ::close(fd);
  if (!written || std::rename(temp.c_str(), file_.c_str()) != 0) {
    // A failed write or sync skips the rename and has its errno in saved; a failed rename has just
    // set errno, which must be read before unlink can change it.
    const std::string reason = std::strerror(written ? errno : saved);
    ::unlink(temp.c_str());
    return Error{"cannot write preferences: " + reason};
  }
  // The rename itself lives in the folder: until the folder is on disk too, a
  // crash can bring back the old file, or none.
  const int folder = ::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = folder >= 0 && sync_(folder) == 0;
  const int syncError = errno;
  if (folder >= 0) ::close(folder);
  // The new file is already in place here, yet the call fails because the rename may not outlast a
  // crash.
  if (!synced) return Error{std::string("cannot write preferences: ") + std::strerror(syncError)};
  return okStatus();
}

Task<Result<std::optional<std::string>>> FilePreferences::getString(std::string key) { co_return get(key); }

Task<Status> FilePreferences::setString(std::string key, std::string value) {
  reportFailedWrite();
  // The body has no co_await, so the lock is not held across a suspension.
  std::lock_guard lock(mutex_);
  co_return change(key, value);
}

}  // namespace orvia
