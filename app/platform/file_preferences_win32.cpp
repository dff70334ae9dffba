#include "app/platform/file_preferences.h"

// windows.h first: the shell's headers build on it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <random>
#include <system_error>

namespace orvia {
namespace {

std::string why(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::wstring tempSuffix() {
  static std::mt19937_64 generator{std::random_device{}()};
  constexpr std::wstring_view kChars = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::wstring out;
  std::uint64_t n = generator();
  for (int i = 0; i < 6; ++i, n /= kChars.size()) out.push_back(kChars[n % kChars.size()]);
  return out;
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
    if (error == ERROR_FILE_NOT_FOUND) return std::optional<std::string>{};
    return Error{"cannot read " + utf8(file) + ": " + why(error)};
  }
  std::string text;
  char block[4096];
  DWORD n = 0;
  BOOL ok = TRUE;
  while ((ok = ::ReadFile(handle, block, sizeof block, &n, nullptr)) && n > 0) text.append(block, n);
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (!ok) return Error{"cannot read " + utf8(file) + ": " + why(error)};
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
    written = false;
    error = ::GetLastError();
  }
  ::_close(fd);
  if (written && !::MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    written = false;
    error = ::GetLastError();
  }
  if (!written) {
    ::DeleteFileW(temp.c_str());
    return Error{"cannot write preferences: " + why(error)};
  }
  return okStatus();
}

}  // namespace orvia
