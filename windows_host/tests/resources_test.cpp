// orvia_app.exe's own resources, read back from the built program.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

using test_support::ExecutableDirectory;

namespace {

std::wstring ProgramPath() { return ExecutableDirectory() + L"\\orvia_app.exe"; }

class ResourceModule {
 public:
  ResourceModule()
      : module_(LoadLibraryExW(ProgramPath().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceModule() {
    if (module_ != nullptr) {
      FreeLibrary(module_);
    }
  }
  // A copy would free the same module a second time.
  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;

  HMODULE get() const { return module_; }

  // Returns a copy, so the text does not depend on the module staying loaded. A resource that is
  // not found gives an empty string, and the explicit size keeps zero bytes inside binary data.
  std::string Bytes(const wchar_t* name, const wchar_t* type) const {
    const HRSRC resource = FindResourceW(module_, name, type);
    if (resource == nullptr) {
      return {};
    }
    const auto* data = static_cast<const char*>(LockResource(LoadResource(module_, resource)));
    return std::string(data, SizeofResource(module_, resource));
  }

 private:
  HMODULE module_;
};

#pragma pack(push, 2)
// The layout of an RT_GROUP_ICON resource: this header of 6 bytes, then count entries of 14 bytes
// each. With default packing an entry would be padded to 16 bytes and every entry after the first
// would be read from the wrong place.
struct GroupIconHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
struct GroupIconEntry {
  BYTE width;
  BYTE height;
  BYTE colorCount;
  BYTE reserved;
  WORD planes;
  WORD bitCount;
  DWORD bytesInResource;
  WORD id;
};
#pragma pack(pop)

}  // namespace

// This release. The resource is built from version.txt, so the test reads
// that file itself rather than what was generated from it: a wrong
// version.txt would otherwise make a wrong resource that still matches.
constexpr char kRelease[] = "5.1.19+51";
// The same release as kRelease, as the four 16-bit numbers of the fixed version block; both have
// to change together.
constexpr WORD kReleaseNumbers[] = {5, 1, 19, 51};

TEST(OrviaAppResources, VersionInformationIsThisRelease) {
  std::string versionFile = test_support::ReadFileText(ExecutableDirectory() + L"\\version.txt");
  // Drops a final line break: in "5.1.19+51\r\n" the last character kept is at index 8, so erasing
  // starts at 9. If the file is empty or blank, npos + 1 wraps to 0 and everything is erased.
  versionFile.erase(versionFile.find_last_not_of(" \t\r\n") + 1);
  EXPECT_EQ(versionFile, kRelease) << "version.txt does not name this release";

  const std::wstring path = ProgramPath();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The pointers that VerQueryValueW gives back lie inside block, so block must stay alive and
  // unchanged while they are used.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  for (const auto& [high, low] : {std::pair{fixed->dwFileVersionMS, fixed->dwFileVersionLS},
                                  std::pair{fixed->dwProductVersionMS, fixed->dwProductVersionLS}}) {
    // Each DWORD holds two numbers, the first in its high word: 5.1 is 0x00050001 and 19.51 is
    // 0x00130033.
    EXPECT_EQ((std::vector<WORD>{HIWORD(high), LOWORD(high), HIWORD(low), LOWORD(low)}),
              (std::vector<WORD>(std::begin(kReleaseNumbers), std::end(kReleaseNumbers))));
  }

  WORD* translation = nullptr;
  ASSERT_TRUE(
      VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
  // The length is in bytes, and 4 bytes make one pair of language and code page.
  ASSERT_GE(length, 4u);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 0x04E4);

  const auto text = [&](const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT chars = 0;
    // The key is the translation pair checked above, written as two groups of four hex digits, so
    // the two must agree for the strings to be found.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904E4\\") + name;
    if (!VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars) || value == nullptr) {
      // A visible placeholder makes a missing string show up in the failed comparison and keeps a
      // null pointer away from Utf8.
      return std::string("<missing>");
    }
    return test_support::Utf8(value);
  };
  EXPECT_EQ(text(L"FileVersion"), kRelease);
  EXPECT_EQ(text(L"ProductVersion"), kRelease);
  EXPECT_EQ(text(L"ProductName"), "ORVIA Aula Virtual");
  EXPECT_EQ(text(L"FileDescription"), "ORVIA Aula Virtual");
  EXPECT_EQ(text(L"InternalName"), "ORVIA");

  // How the app module reads it: version and build number split at "+".
  const std::string productVersion = text(L"ProductVersion");
  const size_t plus = productVersion.find('+');
  // Stops here if there is no "+", since the substr calls below need a real position. In
  // "5.1.19+51" it is 6.
  ASSERT_NE(plus, std::string::npos);
  EXPECT_EQ(productVersion.substr(0, plus), "5.1.19");
  EXPECT_EQ(productVersion.substr(plus + 1), "51");
}

TEST(OrviaAppResources, IconGroup101HasSixSquare32BitImages) {
  const ResourceModule program;
  ASSERT_NE(program.get(), nullptr);
  const std::string group = program.Bytes(MAKEINTRESOURCEW(101), RT_GROUP_ICON);
  ASSERT_GE(group.size(), sizeof(GroupIconHeader));
  const auto* header = reinterpret_cast<const GroupIconHeader*>(group.data());
  // Ensures that the resource is exactly as long as its count claims before any entry is read. Six
  // images make 6 + 6 * 14 = 90 bytes.
  ASSERT_EQ(group.size(), sizeof(GroupIconHeader) + header->count * sizeof(GroupIconEntry));
  const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
  std::set<int> sizes;
  for (WORD index = 0; index < header->count; ++index) {
    const GroupIconEntry& entry = entries[index];
    // The size field is one byte and cannot hold 256, so the icon format writes 0 for it.
    const int width = entry.width == 0 ? 256 : entry.width;
    const int height = entry.height == 0 ? 256 : entry.height;
    EXPECT_EQ(width, height);
    EXPECT_EQ(entry.bitCount, 32) << width;
    sizes.insert(width);
  }
  EXPECT_EQ(header->count, 6);
  // Together with the count of six, six different sizes mean that no size occurs twice.
  EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 256}));
}

TEST(OrviaAppResources, OneManifestAsInvokerPerMonitorV2) {
  const ResourceModule program;
  ASSERT_NE(program.get(), nullptr);
  int manifests = 0;
  EnumResourceNamesW(
      program.get(), RT_MANIFEST,
      [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) -> BOOL {
        ++*reinterpret_cast<int*>(count);
        // TRUE continues the enumeration, so a second manifest would be counted too.
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&manifests));
  EXPECT_EQ(manifests, 1);
  const std::string manifest = program.Bytes(MAKEINTRESOURCEW(1), RT_MANIFEST);
  for (const char* expected : {"level=\"asInvoker\"", "uiAccess=\"false\"", ">PerMonitorV2<",
                               "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"}) {
    // A plain text search, so the manifest must match in case, spacing and the use of double
    // quotes.
    EXPECT_NE(manifest.find(expected), std::string::npos) << expected;
  }
}
