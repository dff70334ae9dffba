#include "app/platform/glib/process_launcher_glib.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/platform/glib/launch_environment.h"
#include "app/platform/unique_fd.h"
#include "tests/loopback/loopback_server.h"

namespace orvia {
namespace {

class GlibProcessLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvia-launch-XXXXXX";
    dir = mkdtemp(pattern);
    marker = dir / "marker";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // A script that writes `word` into the marker file; not executable.
  void writeScript(const std::filesystem::path& path, const std::string& word) {
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\necho " << word << " > '" << marker.string() << "'\n";
    ::chmod(path.c_str(), 0600);
  }
  std::string markerText() {
    std::ifstream in(marker);
    std::string word;
    in >> word;
    return word;
  }

  std::filesystem::path dir;
  std::filesystem::path marker;
  GlibProcessLauncher launcher;
};

TEST_F(GlibProcessLauncherTest, RunsTheOpenFileWhateverItsNameLeadsToNow) {
  const auto path = dir / "setup.sh";
  writeScript(path, "checked");
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  std::filesystem::remove(path);
  writeScript(path, "swapped");

  const auto status = launcher.startExecutable(fd.get(), path);
  ASSERT_TRUE(status.ok()) << status.error();
  ASSERT_TRUE(testing::runUntil([this] { return !markerText().empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(markerText(), "checked");
  struct stat st {};
  ASSERT_EQ(::fstat(fd.get(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u) << "the run bit is set on the open file";
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IXUSR, 0u) << "and not on whatever the name leads to";
}

TEST_F(GlibProcessLauncherTest, TheProgramGetsNoDescriptorOfTheApps) {
  // As a library might leave one: open without close-on-exec.
  const auto secret = dir / "secreto";
  std::ofstream(secret) << "de la app";
  UniqueFd leaked(::open(secret.c_str(), O_RDONLY));
  ASSERT_TRUE(leaked);
  const auto path = dir / "fds.sh";
  const auto listing = dir / "listing";
  // The shell's own descriptors, each with what it leads to; the marker
  // comes last so the listing is whole once it appears.
  std::ofstream(path, std::ios::binary) << "#!/bin/sh\nfor f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink \"$f\")\"; "
                                        << "done > '" << listing.string() << "'\necho listed > '" << marker.string()
                                        << "'\n";
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);

  const auto status = launcher.startExecutable(fd.get(), path);
  ASSERT_TRUE(status.ok()) << status.error();
  ASSERT_TRUE(testing::runUntil([this] { return !markerText().empty(); }, std::chrono::seconds(10)));
  std::ifstream in(listing);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find(secret.string()), std::string::npos) << text;
  EXPECT_NE(text.find(path.string()), std::string::npos) << "the script's own descriptor stays, for its shell\n"
                                                         << text;
}

TEST_F(GlibProcessLauncherTest, RunsAProgramWithoutItsRunBit) {
  const auto path = dir / "true";
  std::filesystem::copy_file("/bin/true", path);
  ::chmod(path.c_str(), 0600);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  const auto status = launcher.startExecutable(fd.get(), path);
  EXPECT_TRUE(status.ok()) << status.error();
}

TEST_F(GlibProcessLauncherTest, AnInstallerGetsTheUsersAllocatorSettingsNotTheEngines) {
  const char* saved = g_getenv("GLIBC_TUNABLES");
  const std::string before = saved != nullptr ? saved : "";
  const struct {
    const char* client;  // as the client runs, after its start
    const char* seen;    // what a program it starts must see
  } cases[] = {
      {"glibc.malloc.mmap_threshold=1048576", "[]"},
      {"glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=1048576", "[glibc.malloc.arena_max=2]"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(marker);
    const auto path = dir / "env.sh";
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\necho \"[$GLIBC_TUNABLES]\" > '" << marker.string() << "'\n";
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    g_setenv("GLIBC_TUNABLES", c.client, TRUE);
    const auto status = launcher.startExecutable(fd.get(), path);
    ASSERT_TRUE(status.ok()) << status.error();
    ASSERT_TRUE(testing::runUntil([this] { return !markerText().empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(markerText(), c.seen) << c.client;
  }
  if (saved != nullptr) {
    g_setenv("GLIBC_TUNABLES", before.c_str(), TRUE);
  } else {
    g_unsetenv("GLIBC_TUNABLES");
  }
}

// The URL launcher, "open with" and the default handler start programs
// through a launch context; it must carry the user's value the same way.
TEST(UserProgramLaunchContextTest, CarriesTheUsersAllocatorSettingsNotTheEngines) {
  const char* saved = g_getenv("GLIBC_TUNABLES");
  const std::string before = saved != nullptr ? saved : "";
  const struct {
    const char* client;
    const char* seen;  // nullptr: unset
  } cases[] = {
      {"glibc.malloc.mmap_threshold=1048576", nullptr},
      {"glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=1048576", "glibc.malloc.arena_max=2"},
  };
  for (const auto& c : cases) {
    g_setenv("GLIBC_TUNABLES", c.client, TRUE);
    GAppLaunchContext* context = newUserProgramLaunchContext();
    char** environment = g_app_launch_context_get_environment(context);
    const char* seen = g_environ_getenv(environment, "GLIBC_TUNABLES");
    if (c.seen == nullptr) {
      EXPECT_EQ(seen, nullptr) << c.client;
    } else {
      EXPECT_STREQ(seen, c.seen) << c.client;
    }
    g_strfreev(environment);
    g_object_unref(context);
  }
  if (saved != nullptr) {
    g_setenv("GLIBC_TUNABLES", before.c_str(), TRUE);
  } else {
    g_unsetenv("GLIBC_TUNABLES");
  }
}

TEST_F(GlibProcessLauncherTest, AProgramThatCannotRunIsAFailure) {
  const auto path = dir / "broken.sh";
  std::ofstream(path, std::ios::binary) << "#!/nonexistent/interpreter\n";
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  const auto status = launcher.startExecutable(fd.get(), path);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "no se pudo iniciar el instalador: No such file or directory");
}

}  // namespace
}  // namespace orvia
