#include "app/platform/file_preferences.h"

// windows.h first: the shell's headers build on it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <system_error>

#include "app/platform/file_names.h"

namespace orvia {
namespace {

std::string why(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

std::wstring tempSuffix() {
  static std::mt19937_64 generator{std::random_device{}()};
  constexpr std::wstring_view kChars = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::wstring out;
  std::uint64_t n = generator();
  for (int i = 0; i < 6; ++i, n /= kChars.size()) out.push_back(kChars[n % kChars.size()]);
  return out;
}

// Any reader holding the file (a virus scanner, a backup, an editor)
// blocks the move. Such a hold is usually brief: a few tries, then the
// failure goes to the caller and the values stay for the next write.
bool moveOver(const std::filesystem::path& from, const std::filesystem::path& to, DWORD& error) {
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    error = ::GetLastError();
    const bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
    if (!held || attempt == 9) return false;
    ::Sleep(20);
  }
}

}  // namespace

Result<std::filesystem::path> FilePreferences::defaultPath() {
  PWSTR raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &raw);
  std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> owned(raw, &::CoTaskMemFree);
  if (FAILED(hr) || raw == nullptr || *raw == L'\0') return Error{"no hay carpeta de datos (APPDATA)"};
  return std::filesystem::path(raw) / L"ORVIA" / L"preferences.json";
}

Result<std::optional<std::string>> FilePreferences::readText(const std::filesystem::path& file) {
  const HANDLE handle =
      ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // No folder yet is no file yet, as on POSIX (ENOENT for both).
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::optional<std::string>{};
    return Error{"cannot read " + pathText(file) + ": " + why(error)};
  }
  std::string text;
  char block[4096];
  DWORD n = 0;
  BOOL ok = TRUE;
  while ((ok = ::ReadFile(handle, block, sizeof block, &n, nullptr)) && n > 0) text.append(block, n);
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (!ok) return Error{"cannot read " + pathText(file) + ": " + why(error)};
  return std::optional<std::string>(std::move(text));
}

// Windows has no folder to sync: the move is written through instead, and
// returns once the new name is on the disk. MoveFileExW rather than
// ReplaceFileW: the latter fails when there is no old file yet and keeps
// the old file's attributes, neither of which this store wants.
Status FilePreferences::replaceDurably(const std::filesystem::path& file, const std::string& text,
                                       const SyncFile& sync) {
  std::filesystem::path temp;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    temp = file;
    temp += L"." + tempSuffix();
    handle = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS)
      return Error{"cannot write preferences: " + why(::GetLastError())};
  }
  if (handle == INVALID_HANDLE_VALUE) return Error{"cannot write preferences: no free temporary name"};
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    ::DeleteFileW(temp.c_str());
    return Error{"cannot write preferences: no descriptor for the file"};
  }
  bool written = true;
  DWORD error = ERROR_SUCCESS;
  std::string syncFailure;
  for (std::size_t done = 0; done < text.size();) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1U << 20));
    if (!::WriteFile(handle, text.data() + done, chunk, &n, nullptr) || n == 0) {
      error = ::GetLastError();
      written = false;
      break;
    }
    done += n;
  }
  if (written && sync(fd) != 0) {
    // The C runtime's sync reports through errno, as fsync does.
    written = false;
    syncFailure = std::strerror(errno);
  }
  ::_close(fd);
  if (written && !moveOver(temp, file, error)) written = false;
  if (!written) {
    ::DeleteFileW(temp.c_str());
    return Error{"cannot write preferences: " + (syncFailure.empty() ? why(error) : syncFailure)};
  }
  return okStatus();
}

}  // namespace orvia
