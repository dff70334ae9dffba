#include "browser_profile.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

void PrepareBrowserProfileFolder() {
  PWSTR localAppData = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &localAppData);
  if (FAILED(found) || localAppData == nullptr) {
    // The browser component then picks its own profile location.
    CoTaskMemFree(localAppData);
    return;
  }
  const std::wstring local(localAppData);
  CoTaskMemFree(localAppData);

  const std::wstring parent = local + L"\\ORVIA";
  const std::wstring profile = parent + L"\\WebView2";
  // Both calls answer "already exists" on every start after the first; the
  // variable is set either way, and the browser reports a folder it cannot use.
  SHCreateDirectoryExW(nullptr, parent.c_str(), nullptr);
  SHCreateDirectoryExW(nullptr, profile.c_str(), nullptr);
  SetEnvironmentVariableW(L"WEBVIEW2_USER_DATA_FOLDER", profile.c_str());
}
