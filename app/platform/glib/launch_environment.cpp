#include "app/platform/glib/launch_environment.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "app/platform/allocator_tuning.h"

extern char** environ;

namespace orvia {
namespace {

std::optional<std::string> userTunables() {
  const char* current = g_getenv(kTunablesVariable);
  return tunablesForUserPrograms(current != nullptr ? std::optional<std::string_view>(current) : std::nullopt);
}

}  // namespace

std::vector<std::string> userProgramEnvironment() {
  const std::string prefix = std::string(kTunablesVariable) + "=";
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) out.emplace_back(*entry);
  }
  if (const auto tunables = userTunables()) out.push_back(prefix + *tunables);
  return out;
}

void prepareForUserPrograms(GAppLaunchContext* context) {
  if (const auto tunables = userTunables()) {
    g_app_launch_context_setenv(context, kTunablesVariable, tunables->c_str());
  } else {
    g_app_launch_context_unsetenv(context, kTunablesVariable);
  }
}

GAppLaunchContext* newUserProgramLaunchContext() {
  GAppLaunchContext* context = g_app_launch_context_new();
  prepareForUserPrograms(context);
  return context;
}

}  // namespace orvia
