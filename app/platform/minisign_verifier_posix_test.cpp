// POSIX lets a file's name go to another file while the first is open;
// Windows refuses the removal (the installer's share mode relies on it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/platform/file_io.h"
#include "app/platform/minisign_verifier.h"
#include "app/platform/testing/minisign_signer.h"
#include "app/platform/testing/scratch.h"

namespace orvia {
namespace {

TEST(MinisignPosix, TheOpenFileCountsNotWhatItsNameLeadsToNow) {
  const auto dir = testing::makeScratchFolder("orvia-minisign");
  const auto file = dir / "installer";
  std::ofstream(file, std::ios::binary) << "#!/bin/sh\necho installing\n";
  testing::MinisignSigner publisher;
  const std::string signature = publisher.sign(file);
  const int fd = openForReading(file);
  ASSERT_GE(fd, 0);
  std::filesystem::remove(file);
  std::ofstream(file, std::ios::binary) << "#!/bin/sh\necho swapped\n";
  MinisignVerifier verifier(publisher.publicKey());
  const auto status = verifier.verify(fd, signature);
  EXPECT_TRUE(status.ok()) << status.error();
  ::close(fd);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvia
