/*
 * Starts real scripts and programs from open descriptors and judges them by what they leave on
 * disk: a script writes a marker file, and the test waits for it before comparing. Other tests
 * change this process's environment first and check that an installer, a launch context and the
 * print preview command still get the values the process was started with. That start environment
 * is read from /proc/self/environ, so these tests need Linux.
 */
#include "app/platform/glib/process_launcher_glib.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/platform/glib/launch_environment.h"
#include "app/platform/testing/loopback_server.h"
#include "app/platform/unique_fd.h"

namespace orvia {
namespace {

// Each test gets a folder of its own, removed with all its files afterwards; the scripts, marker
// and listings live in it.
class GlibProcessLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because `mkdtemp` puts the final name in place of the X's.
    char pattern[] = "/tmp/orvia-launch-XXXXXX";
    dir = mkdtemp(pattern);
    marker = dir / "marker";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // A script that writes `word` into the marker file; not executable.
  void writeScript(const std::filesystem::path& path, const std::string& word) {
    // The temporary stream is closed at the end of this statement, so the script is complete, and
    // no longer open for writing, before anything starts it.
    std::ofstream(path, std::ios::binary) << "#!/bin/sh\necho " << word << " > '" << marker.string() << "'\n";
    ::chmod(path.c_str(), 0600);
  }
  // The shell creates the marker before `echo` fills it. A missing and an empty file both give "",
  // which the waiting tests take as not written yet.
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
  // Removing the name leaves the file alive behind `fd`, so the next call creates a second file at
  // the same path. A start by path would write "swapped".
  std::filesystem::remove(path);
  writeScript(path, "swapped");

  const auto status = launcher.startExecutable(fd.get(), path);
  ASSERT_TRUE(status.ok()) << status.error();
  ASSERT_TRUE(testing::runUntil([this] { return !markerText().empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(markerText(), "checked");
  struct stat st {};
  // The mode is changed through the descriptor: the open file goes from 0600 to 0700, while the
  // new file under the name stays at 0600.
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
  std::ofstream(path, std::ios::binary)
      << "#!/bin/sh\nfor f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink \"$f\")\"; "
      << "done > '" << listing.string() << "'\necho listed > '" << marker.string() << "'\n";
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);

  // The child marks all descriptors from 3 up as close-on-exec, `leaked` among them, and then
  // clears the mark on the program's own. The listing should therefore show the script but not the
  // secret.
  const auto status = launcher.startExecutable(fd.get(), path);
  ASSERT_TRUE(status.ok()) << status.error();
  ASSERT_TRUE(testing::runUntil([this] { return !markerText().empty(); }, std::chrono::seconds(10)));
  std::ifstream in(listing);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find(secret.string()), std::string::npos) << text;
  EXPECT_NE(text.find(path.string()), std::string::npos) << "the script's own descriptor stays, for its shell\n"
                                                         << text;
}

// Covers a binary, which needs no interpreter; its copy starts at 0600 and gets the owner's run
// bit from the launcher.
TEST_F(GlibProcessLauncherTest, RunsAProgramWithoutItsRunBit) {
  const auto path = dir / "true";
  std::filesystem::copy_file("/bin/true", path);
  ::chmod(path.c_str(), 0600);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  const auto status = launcher.startExecutable(fd.get(), path);
  // Success already proves the exec: the launcher waits on its report pipe until the exec closes
  // it or an error number arrives.
  EXPECT_TRUE(status.ok()) << status.error();
}

// What the client sets for itself after its start: the toolkit's language,
// the renderer, the engine's allocator setting, its profile folder.
class ClientEnvironment {
 public:
  // The order is shared: `saved_` is matched to it by index, and the script and the expected text
  // list their values in it.
  static constexpr const char* kNames[] = {"LANGUAGE", "GSK_RENDERER", "GLIBC_TUNABLES", "ORVIA_PROFILE_PROBE"};

  ClientEnvironment() {
    for (const char* name : kNames) {
      // A variable that is set but empty is kept apart from one that isn't set, so that the
      // destructor restores either state exactly.
      const char* value = g_getenv(name);
      saved_.emplace_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    // These calls change `environ` but not the kernel's start block, which gives the tests two
    // different environments to tell apart.
    g_setenv("LANGUAGE", "en_US", TRUE);
    g_setenv("GSK_RENDERER", "cairo", TRUE);
    g_setenv("GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=1048576", TRUE);
    g_setenv("ORVIA_PROFILE_PROBE", "/tmp/perfil", TRUE);
  }
  ~ClientEnvironment() {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        g_setenv(kNames[i], saved_[i]->c_str(), TRUE);
      } else {
        g_unsetenv(kNames[i]);
      }
    }
  }

  // What this process was started with, read apart from the launcher's code.
  static std::string startValue(const char* name) {
    std::ifstream in("/proc/self/environ", std::ios::binary);
    const std::string prefix = std::string(name) + "=";
    // Entries in the block are separated by NUL bytes, not by line ends.
    for (std::string entry; std::getline(in, entry, '\0');) {
      // The brackets tell an empty value, "[]", from a missing variable, "unset".
      if (entry.starts_with(prefix)) return "[" + entry.substr(prefix.size()) + "]";
    }
    return "unset";
  }

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(GlibProcessLauncherTest, AnInstallerGetsTheEnvironmentTheUserStartedTheClientWith) {
  // Has to live until the comparison is over; its destructor puts the earlier values back for the
  // tests that follow.
  const ClientEnvironment client;
  const auto path = dir / "env.sh";
  std::ofstream script(path, std::ios::binary);
  script << "#!/bin/sh\n{\n";
  // `${NAME+x}` gives "x" for any variable that is set, even to nothing, so the script's output
  // follows the same "[value]" or "unset" form as `startValue`.
  for (const char* name : ClientEnvironment::kNames)
    script << "  if [ -n \"${" << name << "+x}\" ]; then echo \"[$" << name << "]\"; else echo unset; fi\n";
  // The output is written under another name and then renamed, so the marker appears only when all
  // its lines are there.
  script << "} > '" << marker.string() << ".part' && mv '" << marker.string() << ".part' '" << marker.string() << "'\n";
  // Linux can refuse to execute a file that is still open for writing.
  script.close();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  const auto status = launcher.startExecutable(fd.get(), path);
  ASSERT_TRUE(status.ok()) << status.error();
  ASSERT_TRUE(testing::runUntil([this] { return !markerText().empty(); }, std::chrono::seconds(10)));
  std::string expected;
  // If GSK_RENDERER was absent at the start, for example, its line must be "unset" and not
  // "[cairo]".
  for (const char* name : ClientEnvironment::kNames) expected += ClientEnvironment::startValue(name) + "\n";
  std::ostringstream seen;
  // Reads the whole file, since `markerText` stops at the first word.
  seen << std::ifstream(marker, std::ios::binary).rdbuf();
  EXPECT_EQ(seen.str(), expected);
}

// The URL launcher, "open with" and the default handler start programs
// through a launch context; it must carry the user's values the same way.
TEST(UserProgramLaunchContextTest, CarriesTheEnvironmentTheUserStartedTheClientWith) {
  const ClientEnvironment client;
  GAppLaunchContext* context = newUserProgramLaunchContext();
  // A new array that the caller frees; `seen` below points into it, so it's released only after
  // the loop.
  char** environment = g_app_launch_context_get_environment(context);
  for (const char* name : ClientEnvironment::kNames) {
    const char* seen = g_environ_getenv(environment, name);
    EXPECT_EQ(seen != nullptr ? "[" + std::string(seen) + "]" : "unset", ClientEnvironment::startValue(name)) << name;
  }
  g_strfreev(environment);
  g_object_unref(context);
}

// GTK starts the print preview from a command line of its own.
TEST(UserProgramLaunchContextTest, ThePrintPreviewCommandRestoresTheUsersValues) {
  const ClientEnvironment client;
  const std::string command = toolkitCommandForUser("evince --preview %f");
  EXPECT_TRUE(command.starts_with("env ")) << command;
  // The original command has to come through unchanged at the end, with the "%f" the toolkit fills
  // in later.
  EXPECT_TRUE(command.ends_with(" evince --preview %f")) << command;
  // The probe variable is expected to be absent from the start environment, so restoring the
  // user's values means removing it with `-u`.
  EXPECT_NE(command.find("-u 'ORVIA_PROFILE_PROBE'"), std::string::npos) << command;
}

// The script exists, but the kernel answers ENOENT for its missing interpreter. The child sends
// that number through the report pipe, and the launcher turns it into the error text, so the
// failure is known before the call returns.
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
