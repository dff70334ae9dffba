#include "app/platform/xdg_folders.h"

#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform/testing/scratch.h"

namespace orvia {
namespace {

struct FolderAcl {
  bool read = false;
  bool isProtected = false;
  std::vector<std::wstring> allowed;  // the SIDs of the allowing entries, as text
  int others = 0;                     // entries of any other kind
};

FolderAcl aclOf(const std::filesystem::path& folder) {
  FolderAcl out;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring name = folder.wstring();
  if (::GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS)
    return out;
  out.read = dacl != nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  out.isProtected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      ++out.others;
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    LPWSTR text = nullptr;
    if (::ConvertSidToStringSidW(reinterpret_cast<PSID>(&allowed->SidStart), &text)) {
      out.allowed.emplace_back(text);
      ::LocalFree(text);
    }
  }
  ::LocalFree(descriptor);
  return out;
}

std::wstring currentUserSid() {
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> info(size);
  ::GetTokenInformation(token, TokenUser, info.data(), size, &size);
  ::CloseHandle(token);
  LPWSTR text = nullptr;
  ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid, &text);
  std::wstring out = text != nullptr ? text : L"";
  ::LocalFree(text);
  return out;
}

// Whether this file system keeps a folder's ACL at all: NTFS does; Wine
// takes the call, answers success and keeps nothing where it cannot store
// a descriptor (a Linux file system without its extended attribute).
bool foldersKeepAcls() {
  const auto scratch = testing::makeScratchFolder("orvia-acl-probe");
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  bool kept = false;
  if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;GA;;;SY)", SDDL_REVISION_1, &descriptor,
                                                             nullptr)) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    std::wstring name = scratch.wstring();
    kept = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                   dacl, nullptr) == ERROR_SUCCESS &&
           aclOf(scratch).isProtected;
    ::LocalFree(descriptor);
  }
  std::error_code ec;
  std::filesystem::remove_all(scratch, ec);
  return kept;
}

constexpr const char* kNoAcls =
    "this file system keeps no ACL (Wine without stored descriptors); the folder rules are checked on Windows";

TEST(KnownFolders, TheTemporaryFolderIsTheUsersOwnUnderLocalAppData) {
  if (!foldersKeepAcls()) GTEST_SKIP() << kNoAcls;
  XdgFolders folders;
  const auto temp = folders.temporaryFolder();
  ASSERT_TRUE(temp.ok()) << temp.error();
  EXPECT_EQ(temp.value().filename(), "tmp");
  EXPECT_EQ(temp.value().parent_path().filename(), "ORVIA");
  EXPECT_EQ(temp.value().parent_path().parent_path().filename(), "Local");
  for (const auto& folder : {temp.value(), temp.value().parent_path()}) {
    const FolderAcl acl = aclOf(folder);
    ASSERT_TRUE(acl.read) << folder;
    EXPECT_TRUE(acl.isProtected) << "nothing inherited from above: " << folder;
    EXPECT_EQ(acl.allowed, std::vector<std::wstring>{currentUserSid()}) << folder;
    EXPECT_EQ(acl.others, 0) << folder;
  }
  EXPECT_TRUE(folders.temporaryFolder().ok()) << "a second call finds the folder as it left it";
}

TEST(KnownFolders, AFolderOthersMayEnterIsNarrowedToTheUser) {
  if (!foldersKeepAcls()) GTEST_SKIP() << kNoAcls;
  const auto scratch = testing::makeScratchFolder("orvia-private");
  const auto folder = scratch / "tmp";
  // Everyone: full control, inherited by what is made inside.
  SECURITY_ATTRIBUTES open{sizeof open, nullptr, FALSE};
  PSECURITY_DESCRIPTOR everyone = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;GA;;;WD)", SDDL_REVISION_1, &everyone,
                                                                     nullptr));
  open.lpSecurityDescriptor = everyone;
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), &open));
  ::LocalFree(everyone);
  ASSERT_TRUE(ensurePrivateFolder(folder).ok());
  const FolderAcl acl = aclOf(folder);
  EXPECT_TRUE(acl.isProtected);
  EXPECT_EQ(acl.allowed, std::vector<std::wstring>{currentUserSid()});
  std::filesystem::remove_all(scratch);
}

TEST(KnownFolders, AFileWhereTheFolderShouldBeIsRefused) {
  const auto scratch = testing::makeScratchFolder("orvia-private");
  std::ofstream(scratch / "tmp") << "x";
  const auto made = ensurePrivateFolder(scratch / "tmp");
  ASSERT_FALSE(made.ok());
  EXPECT_NE(made.error().find("no es una carpeta"), std::string::npos) << made.error();
  std::filesystem::remove_all(scratch);
}

TEST(KnownFolders, TheTemporaryFolderIsMadeUnderLocalAppDataEvenWithoutAcls) {
  XdgFolders folders;
  const auto temp = folders.temporaryFolder();
  ASSERT_TRUE(temp.ok()) << temp.error();
  EXPECT_TRUE(std::filesystem::is_directory(temp.value()));
  EXPECT_EQ(temp.value().parent_path().parent_path().filename(), "Local");
  EXPECT_TRUE(folders.temporaryFolder().ok()) << "a second call finds the folder as it left it";
}

TEST(KnownFolders, DocumentsIsTheUsersDocumentsFolder) {
  XdgFolders folders;
  const auto documents = folders.documentsFolder();
  ASSERT_TRUE(documents.ok()) << documents.error();
  EXPECT_TRUE(documents.value().is_absolute());
  EXPECT_EQ(documents.value().filename(), "Documents");
}

}  // namespace
}  // namespace orvia
