#include "app/platform/glib/launch_environment.h"

#include <cstring>
#include <optional>

#include "app/platform/allocator_tuning.h"

extern char** environ;

namespace orvia {
namespace {

Environment currentEnvironment() {
  Environment out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) out.emplace_back(*entry);
  return out;
}

// The kernel keeps the block this process was started with apart from
// `environ`: setenv never writes into it, so it still holds what the user
// started the client with, whoever changed what since.
std::optional<Environment> startEnvironment() {
  gchar* block = nullptr;
  gsize length = 0;
  if (!g_file_get_contents("/proc/self/environ", &block, &length, nullptr)) return std::nullopt;
  Environment out = environmentFromBlock(std::string_view(block, length));
  g_free(block);
  return out;
}

// Without /proc, the one change the client makes that would harm a program
// is undone by hand: the engine's allocator setting.
Environment currentWithUsersTunables() {
  const std::string prefix = std::string(kTunablesVariable) + "=";
  Environment out;
  for (auto& entry : currentEnvironment()) {
    if (!entry.starts_with(prefix)) out.push_back(std::move(entry));
  }
  const char* current = g_getenv(kTunablesVariable);
  if (const auto tunables =
          tunablesForUserPrograms(current != nullptr ? std::optional<std::string_view>(current) : std::nullopt))
    out.push_back(prefix + *tunables);
  return out;
}

}  // namespace

Environment userProgramEnvironment() {
  auto start = startEnvironment();
  return userEnvironmentFrom(start ? std::move(*start) : currentWithUsersTunables());
}

void prepareForUserPrograms(GAppLaunchContext* context) {
  const Environment wanted = userProgramEnvironment();
  for (const auto& entry : currentEnvironment()) {
    const std::string name = entry.substr(0, entry.find('='));
    if (!environmentValue(wanted, name)) g_app_launch_context_unsetenv(context, name.c_str());
  }
  for (const auto& entry : wanted) {
    const auto equals = entry.find('=');
    g_app_launch_context_setenv(context, entry.substr(0, equals).c_str(), entry.c_str() + equals + 1);
  }
}

GAppLaunchContext* newUserProgramLaunchContext() {
  GAppLaunchContext* context = g_app_launch_context_new();
  prepareForUserPrograms(context);
  return context;
}

std::string toolkitCommandForUser(std::string_view command) {
  // GTK expands its own "%" codes, then GIO expands a desktop entry's.
  return commandInEnvironment(command, userProgramEnvironment(), currentEnvironment(), 2);
}

}  // namespace orvia
