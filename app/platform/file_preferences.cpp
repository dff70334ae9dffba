/*
 * Keeps the preferences in memory and has one background thread write them to the file. The first
 * call that needs the values loads them; each real change then raises lastChange_ and wakes the
 * writer, which copies the map under mutex_, writes it unlocked and moves lastWritten_ up to the
 * number it covered. set() waits for that number, while setString() returns at once and leaves a
 * failure in unreportedFailure_ for a later call or the destructor to log.
 */
#include "app/platform/file_preferences.h"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/platform/file_io.h"
#include "app/platform/file_names.h"
#include "app/platform/log.h"

namespace orvia {
namespace {

// A temporary file that a crash left behind is older than any write takes;
// a younger one may belong to another instance writing right now.
constexpr auto kLeftoverAge = std::chrono::minutes(1);
// Also the pattern of the temporary name that replaceDurably makes; the two must stay alike or
// leftovers are not recognised.
constexpr std::string_view kTempSuffix = "XXXXXX";

// mkstemp's replacement for the six X: letters and digits.
bool isTempName(const std::string& name, const std::string& base) {
  // For "preferences.json" (16 bytes) a match has 16 + 1 + 6 = 23 bytes, so the longer ".corrupt-"
  // files are never taken for leftovers.
  if (name.size() != base.size() + 1 + kTempSuffix.size() || !name.starts_with(base + ".")) return false;
  for (std::size_t i = base.size() + 1; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// 20261217T004512Z: the system clock counts UTC on both systems.
std::string utcStamp() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  // The day is the whole-day part of the time; what remains after it is the time of day.
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace

Result<std::map<std::string, std::string>> parsePreferences(std::string_view text) {
  // The parser's own message quotes the file, which holds the last page: not
  // for the log.
  try {
    auto json = nlohmann::json::parse(text);
    // Valid JSON such as 42 or a list is refused too, since it has no members to read.
    if (!json.is_object()) return Error{"no es un objeto JSON"};
    std::map<std::string, std::string> values;
    for (auto& [key, value] : json.items()) {
      // {"a": "x", "b": 1} yields only a; b is gone from the file after the next write.
      if (value.is_string()) values[key] = value.get<std::string>();
    }
    return values;
  } catch (const std::exception&) {
    return Error{"no es JSON"};
  }
}

std::string preferencesText(const std::map<std::string, std::string>& values) {
  return nlohmann::json(values).dump(2) + "\n";
}

// An empty sync, which is the default argument, becomes syncFile.
FilePreferences::FilePreferences(std::filesystem::path file, SyncFile sync)
    : file_(std::move(file)), sync_(sync ? std::move(sync) : SyncFile(&syncFile)) {}

// On an error file_ stays empty and unavailable_ holds the reason, which load() returns before
// anything touches the disk.
FilePreferences::FilePreferences(Result<std::filesystem::path> file, SyncFile sync)
    : sync_(sync ? std::move(sync) : SyncFile(&syncFile)) {
  if (file)
    file_ = std::move(file.value());
  else
    unavailable_ = file.error();
}

FilePreferences::~FilePreferences() {
  {
    // closing_ is set under the mutex so that the writer cannot miss it between testing its
    // condition and going to sleep.
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  // The writer drains the pending changes before it ends. Only after the join is the result of its
  // last write known, so the report comes last.
  if (writer_.joinable()) writer_.join();
  reportFailedWrite();
}

void FilePreferences::removeLeftovers() {
  // Once per store, even when reading the file then fails and load() is tried again.
  if (leftoversChecked_) return;
  leftoversChecked_ = true;
  std::error_code ec;
  const std::string base = file_.filename().string();
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const auto& entry : std::filesystem::directory_iterator(file_.parent_path(), ec)) {
    if (!isTempName(entry.path().filename().string(), base) || !entry.is_regular_file(ec)) continue;
    const auto written = entry.last_write_time(ec);
    // An entry whose time cannot be read, perhaps because another instance has just renamed it, is
    // left alone.
    if (!ec && now - written > kLeftoverAge) std::filesystem::remove(entry.path(), ec);
  }
}

void FilePreferences::setAside(const std::string& reason) {
  std::filesystem::path stem = file_;
  stem += ".corrupt-" + utcStamp();
  std::filesystem::path aside = stem;
  std::error_code ec;
  // Two files set aside in the same second get <stamp> and <stamp>-2, so the earlier one is not
  // replaced by the rename.
  for (int n = 2; std::filesystem::exists(aside, ec); ++n) {
    aside = stem;
    aside += "-" + std::to_string(n);
  }
  std::filesystem::rename(file_, aside, ec);
  if (ec) {
    debugLog("⚠️ Preferencias ilegibles (" + reason + "), no se pudieron apartar: " + ec.message());
    return;
  }
  debugLog("⚠️ Preferencias ilegibles (" + reason + "): apartadas como " + pathText(aside.filename()) +
           ", se empieza de cero");
}

Result<std::map<std::string, std::string>> FilePreferences::readAll() {
  if (unavailable_) return Error{*unavailable_};
  removeLeftovers();
  auto read = readText(file_);
  // A file that could not be read is not set aside: its content may be good, and the call fails
  // instead.
  if (!read) return Error{read.error()};
  // No file yet is the normal first run, not an error.
  if (!read.value()) return std::map<std::string, std::string>{};
  const std::string& text = *read.value();

  auto values = parsePreferences(text);
  if (values) return values;
  setAside(values.error());
  return std::map<std::string, std::string>{};
}

Status FilePreferences::load() {
  if (unavailable_) return Error{*unavailable_};
  // values_ is filled only by a successful read, so a failed load is tried again on the next call.
  if (values_) return okStatus();
  auto values = readAll();
  if (!values) return Error{values.error()};
  values_ = std::move(values.value());
  return okStatus();
}

void FilePreferences::reportFailedWrite() {
  std::optional<std::string> failure;
  {
    // The message is taken out under the lock and logged after it, so the log never runs with
    // mutex_ held and each failure is told once.
    std::lock_guard lock(mutex_);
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
  // An equal value gets no change number and so causes no write.
  if (!added && it->second == value) return okStatus();
  it->second = value;
  ++lastChange_;
  // The thread starts with the first real change; a store that is only read never has one.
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
  // Must come before the lock: it takes mutex_ itself, and the mutex is not recursive.
  reportFailedWrite();
  std::unique_lock lock(mutex_);
  if (auto changed = change(key, value); !changed) return changed;
  // For an unchanged value this is the number of the latest earlier change, so the call still
  // waits if that one is not on disk yet.
  const std::uint64_t mine = lastChange_;
  written_.wait(lock, [&] { return lastWritten_ >= mine; });
  unreportedFailure_.reset();  // the caller hears of it
  return lastWrite_;
}

void FilePreferences::writeChanges() noexcept {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || lastChange_ > lastWritten_; });
    // Reached with equal numbers only when closing; a change still pending at that point is
    // written first.
    if (lastChange_ == lastWritten_) return;
    // If changes 2 to 11 arrive while change 1 is being written, the next pass covers 11 and
    // writes them all at once.
    const std::uint64_t covered = lastChange_;
    Status result = Error{"cannot write preferences"};
    // The copy may run out of memory and the JSON dump throws on text that is not UTF-8. In a
    // noexcept thread function either would end the process, so both become a failed write.
    try {
      // Copied under the lock and written without it, so reads and changes go on while the disk is
      // busy.
      const auto values = *values_;
      lock.unlock();
      result = write(values);
    } catch (const std::exception& e) {
      result = Error{std::string("cannot write preferences: ") + e.what()};
    } catch (...) {
      result = Error{"cannot write preferences: unknown failure"};
    }
    // A throw from the copy arrives with the lock held, one from the write without it.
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
  if (ec) return Error{"cannot create " + pathText(file_.parent_path()) + ": " + ec.message()};
  return replaceDurably(file_, preferencesText(values), sync_);
}

Task<Result<std::optional<std::string>>> FilePreferences::getString(std::string key) { co_return get(key); }

Task<Status> FilePreferences::setString(std::string key, std::string value) {
  reportFailedWrite();
  // Held to the end of the coroutine, which has no co_await, so it is never kept across a
  // suspension.
  std::lock_guard lock(mutex_);
  co_return change(key, value);
}

}  // namespace orvia
