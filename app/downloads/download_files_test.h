// The scratch folder the file tests write in, on every system.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/downloads/download_files.h"
#include "app/platform/testing/files.h"
#include "app/platform/testing/scratch.h"

namespace orvia::download_files_test {

using testing::namesIn;
using testing::readFile;

class DownloadFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = testing::makeScratchFolder("orvia-download-files"); }
  void TearDown() override {
    // A test may have closed a folder to writing; open it again to remove it.
    std::error_code ec;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
};

}  // namespace orvia::download_files_test
