/*
 * Gives tests a temporary environment, a log file to query and a message loop with a time limit. A
 * log object picks a fresh file and publishes its path through the environment, so it must exist
 * before the code or process that is to write there runs. Each query reads the file again and sees
 * what has been written so far. Destroying the object deletes the file and then restores the
 * environment.
 */
#include "test_support.h"

#include <atomic>
#include <fstream>
#include <sstream>

namespace test_support {

ScopedEnvironment::~ScopedEnvironment() {
  // Undone in reverse, so a variable that was set twice ends with its first value: after 1, 2, 3
  // it goes back to 2 and then to 1.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
  }
}

void ScopedEnvironment::Set(const std::wstring& name, const std::wstring& value) {
  wchar_t probe[1];
  const bool present = GetEnvironmentVariableW(name.c_str(), probe, 1) != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  // A variable that did not exist is saved as nullopt, which makes the destructor remove it.
  saved_.emplace_back(name, present ? std::optional<std::wstring>(EnvironmentValue(name.c_str())) : std::nullopt);
  SetEnvironmentVariableW(name.c_str(), value.c_str());
}

std::string ReadFileText(const std::wstring& path) {
  std::ifstream file(path.c_str(), std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TestLog::TestLog() {
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  path_ = std::wstring(temp) + L"orvia_host_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
          std::to_wstring(counter++) + L".log";
  // Writers append, so a leftover from an earlier process with the same id would mix with the new
  // lines.
  DeleteFileW(path_.c_str());
  environment_.Set(L"ORVIA_TEST_LOG", path_);
}

TestLog::~TestLog() { DeleteFileW(path_.c_str()); }

std::string TestLog::Text() const { return ReadFileText(path_); }

std::vector<std::string> TestLog::Lines() const {
  std::vector<std::string> lines;
  std::istringstream text(Text());
  for (std::string line; std::getline(text, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> TestLog::LinesStartingWith(const std::string& prefix) const {
  std::vector<std::string> matching;
  for (const std::string& line : Lines()) {
    // Searching backwards from position 0 can match only at the start of the line.
    if (line.rfind(prefix, 0) == 0) {
      matching.push_back(line);
    }
  }
  return matching;
}

int TestLog::Count(const std::string& line) const {
  int count = 0;
  for (const std::string& candidate : Lines()) {
    // Whole lines are compared, so "frame 1" does not count "frame 10".
    count += candidate == line ? 1 : 0;
  }
  return count;
}

int TestLog::IndexOf(const std::string& line) const {
  const std::vector<std::string> lines = Lines();
  for (size_t index = 0; index < lines.size(); ++index) {
    if (lines[index] == line) {
      return static_cast<int>(index);
    }
  }
  return -1;
}

bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (true) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Checked after the queue is drained and before the deadline, so even a timeout of 0
    // dispatches what is waiting and tests once.
    if (condition()) {
      return true;
    }
    if (GetTickCount64() >= deadline) {
      return false;
    }
    // Wakes early for new messages, and after 10 ms at the latest for conditions that change
    // without one.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void PumpFor(DWORD milliseconds) {
  PumpUntil([] { return false; }, milliseconds);
}

std::wstring ExecutableDirectory() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring directory(path, length);
  // The result has no trailing separator, so callers add their own.
  return directory.substr(0, directory.find_last_of(L"\\/"));
}

}  // namespace test_support
