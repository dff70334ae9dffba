#include "app/platform/xdg_folders.h"

// windows.h first: the shell's and security headers build on it.
#include <windows.h>

#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/platform/file_names.h"

namespace orvia {
namespace {

std::string why(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

Result<std::filesystem::path> knownFolder(REFKNOWNFOLDERID id, const char* name) {
  PWSTR raw = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> owned(raw, &::CoTaskMemFree);
  if (FAILED(hr) || raw == nullptr || *raw == L'\0') return Error{std::string("no se encontró la carpeta ") + name};
  return std::filesystem::path(raw);
}

// The SID of the user this process runs as.
struct UserSid {
  std::vector<unsigned char> bytes;
  PSID get() { return bytes.data(); }
};

Result<UserSid> currentUser() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return Error{why(::GetLastError())};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> info(size);
  const bool ok = size > 0 && ::GetTokenInformation(token, TokenUser, info.data(), size, &size);
  const DWORD error = ::GetLastError();
  ::CloseHandle(token);
  if (!ok) return Error{why(error)};
  const PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
  UserSid user;
  user.bytes.resize(::GetLengthSid(sid));
  ::CopySid(static_cast<DWORD>(user.bytes.size()), user.get(), sid);
  return user;
}

// An ACL of one entry, full control for `user`, and nothing inherited from
// the parent: what mode 0700 is on Linux.
Status restrictToUser(const std::filesystem::path& folder, UserSid& user) {
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = GENERIC_ALL;
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_USER;
  access.Trustee.ptstrName = static_cast<LPWSTR>(user.get());
  PACL acl = nullptr;
  if (const DWORD error = ::SetEntriesInAclW(1, &access, nullptr, &acl); error != ERROR_SUCCESS)
    return Error{"no se pudo proteger " + pathText(folder) + ": " + why(error)};
  std::wstring name = folder.wstring();
  const DWORD error = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                              nullptr, acl, nullptr);
  ::LocalFree(acl);
  if (error != ERROR_SUCCESS) return Error{"no se pudo proteger " + pathText(folder) + ": " + why(error)};
  return okStatus();
}

}  // namespace

Status ensurePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return Error{"no se pudo crear " + pathText(folder.parent_path()) + ": " + ec.message()};
  if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
    return Error{"no se pudo crear " + pathText(folder) + ": " + why(::GetLastError())};
  // A junction or symbolic link would lead the files elsewhere.
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Error{"no se pudo leer " + pathText(folder)};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return Error{pathText(folder) + " no es una carpeta"};
  auto user = currentUser();
  if (!user) return Error{"no se pudo proteger " + pathText(folder) + ": " + user.error()};
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring name = folder.wstring();
  if (::GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS)
    return Error{"no se pudo leer " + pathText(folder)};
  const bool mine = owner != nullptr && ::EqualSid(owner, user.value().get());
  ::LocalFree(descriptor);
  if (!mine) return Error{pathText(folder) + " pertenece a otro usuario"};
  return restrictToUser(folder, user.value());
}

Result<std::filesystem::path> XdgFolders::temporaryFolder() {
  std::filesystem::path base;
  if (auto local = knownFolder(FOLDERID_LocalAppData, "LocalAppData")) {
    base = local.value() / L"ORVIA";
  } else {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return Error{"no hay carpeta temporal"};
    base = std::filesystem::path(std::wstring(temp, length)) / L"ORVIA";
  }
  const auto folder = base / L"tmp";
  // The parent is private too, so nothing above the folder can be swapped.
  if (auto s = ensurePrivateFolder(folder.parent_path()); !s) return Error{s.error()};
  if (auto s = ensurePrivateFolder(folder); !s) return Error{s.error()};
  return folder;
}

Result<std::filesystem::path> XdgFolders::documentsFolder() { return knownFolder(FOLDERID_Documents, "Documentos"); }

}  // namespace orvia
