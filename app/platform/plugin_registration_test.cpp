/*
 * Runs four registrations, of which the second returns an error and the third throws, and checks
 * the count, the order run and the log lines.
 */
#include "app/platform/plugin_registration.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/platform/log.h"

namespace orvia {
namespace {

TEST(PluginRegistrationTest, AFailureIsReportedByNameAndTheRestStillRun) {
  std::vector<std::string> log;
  // The sink refers to the local `log`, so it must be taken out again before the test ends.
  setLogSink([&](std::string_view l) { log.emplace_back(l); });
  std::vector<std::string> ran;
  const int failures = registerAll({
      {"file_picker",
       [&] {
         ran.push_back("file_picker");
         return okStatus();
       }},
      {"in_app_browser",
       [&] {
         ran.push_back("in_app_browser");
         return Status(Error{"no native half"});
       }},
      {"package_info",
       [&]() -> Status {
         // The return type is written out because a body that only throws would be deduced as
         // void.
         ran.push_back("package_info");
         throw std::runtime_error("boom");
       }},
      {"url_launcher",
       [&] {
         ran.push_back("url_launcher");
         return okStatus();
       }},
  });
  setLogSink(nullptr);
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(ran, (std::vector<std::string>{"file_picker", "in_app_browser", "package_info", "url_launcher"}));
  EXPECT_EQ(log, (std::vector<std::string>{"Plug-in in_app_browser failed to register: no native half",
                                           "Plug-in package_info failed to register: boom"}));
}

}  // namespace
}  // namespace orvia
