/*
 * Writes the same deployment JSON inside and outside a temporary settings directory, then loads it
 * through four paths. Two environment variables steer each load, and a captured log shows whether
 * the loud warning was raised. The file's base URL must take effect in all four cases: where the
 * file lies decides only how it is reported.
 */
#include "app/platform/deployment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/log.h"

namespace orvia {
namespace {

// The environment of one loadDeployment() call, restored after it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    // Copied before setenv, which may invalidate the pointer from getenv. A variable that was
    // unset leaves old_ without a value, so the destructor unsets it again.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DeploymentTest, AFileOutsideTheUsersOwnSettingsIsReportedLoudly) {
  const auto root = std::filesystem::temp_directory_path() / ("orvia-deployment-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "config" / "ORVIA");
  std::filesystem::create_directories(root / "elsewhere");
  const std::string body = R"({"baseUrl": "http://127.0.0.1:8123"})";
  std::ofstream(root / "config" / "ORVIA" / "deployment.json") << body;
  std::ofstream(root / "elsewhere" / "deployment.json") << body;
  std::filesystem::create_symlink(root / "elsewhere" / "deployment.json", root / "config" / "ORVIA" / "link.json");
  const ScopedVariable config("XDG_CONFIG_HOME", (root / "config").string());
  // The second and fourth paths start with the settings directory but lead to elsewhere, by ".."
  // and by a symlink; comparing leading path text alone would miss both.
  const struct {
    std::filesystem::path file;
    bool loud;
  } cases[] = {
      {root / "config" / "ORVIA" / "deployment.json", false},
      {root / "config" / "ORVIA" / ".." / ".." / "elsewhere" / "deployment.json", true},
      {root / "elsewhere" / "deployment.json", true},
      {root / "config" / "ORVIA" / "link.json", true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    setLogSink([&lines](std::string_view line) { lines.emplace_back(line); });
    const ScopedVariable file("ORVIA_DEPLOYMENT_FILE", c.file.string());
    const Deployment loaded = loadDeployment();
    // The sink refers to lines, so it is removed before lines is destroyed at the end of this
    // pass.
    setLogSink(nullptr);
    EXPECT_EQ(loaded.baseUrl, "http://127.0.0.1:8123") << "still honoured: " << c.file;
    const bool loud = std::any_of(lines.begin(), lines.end(),
                                  [](const std::string& l) { return l.starts_with("⚠️⚠️⚠️ ATENCIÓN"); });
    EXPECT_EQ(loud, c.loud) << c.file;
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace orvia
