#include "linux/single_instance.h"

#include "app/platform/log.h"

#include <string>
#include <utility>

namespace orvia::host {

SingleInstance::SingleInstance(const char* applicationId) {
  // The environment travels with a later start's command line only for its
  // activation token.
  application_ = g_application_new(
      applicationId, GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_SEND_ENVIRONMENT));
  g_signal_connect(application_, "command-line", G_CALLBACK(onCommandLine), this);
  g_signal_connect(application_, "activate", G_CALLBACK(onActivate), this);
  // No session bus, or a bus that refuses: this start runs on its own.
  GError* error = nullptr;
  if (g_application_register(application_, nullptr, &error)) {
    remote_ = g_application_get_is_remote(application_);
    // The app module finds it there to send its desktop notifications.
    if (!remote_) g_application_set_default(application_);
  } else {
    g_clear_error(&error);
  }
}

SingleInstance::~SingleInstance() {
  g_signal_handlers_disconnect_by_data(application_, this);
  if (g_application_get_default() == application_) g_application_set_default(nullptr);
  // Releases the id, so the next start becomes the first one again.
  g_object_unref(application_);
}

namespace {

// GTK takes the activation token out of the environment as soon as it is
// loaded (so that children do not inherit it), before this start could send
// it on; the process's initial environment still has it.
void restoreActivationToken() {
  gchar* initial = nullptr;
  gsize length = 0;
  if (!g_file_get_contents("/proc/self/environ", &initial, &length, nullptr)) return;
  for (gsize at = 0; at < length;) {
    const std::string entry(initial + at);
    at += entry.size() + 1;
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
      const std::string prefix = std::string(name) + "=";
      if (entry.starts_with(prefix) && g_getenv(name) == nullptr) g_setenv(name, entry.c_str() + prefix.size(), TRUE);
    }
  }
  g_free(initial);
}

}  // namespace

int SingleInstance::forward(int argc, char** argv) {
  restoreActivationToken();
  return g_application_run(application_, argc, argv);
}

int SingleInstance::onCommandLine(GApplication*, GApplicationCommandLine* commandLine, gpointer self) noexcept {
  auto* instance = static_cast<SingleInstance*>(self);
  try {
    LaterStart start;
    int argc = 0;
    gchar** argv = g_application_command_line_get_arguments(commandLine, &argc);
    for (int i = 1; i < argc; ++i) start.arguments.emplace_back(argv[i]);
    g_strfreev(argv);
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
      const char* token = g_application_command_line_getenv(commandLine, name);
      if (token != nullptr && *token != '\0') {
        start.activationToken = token;
        break;
      }
    }
    if (instance->handler_) instance->handler_(start);
  } catch (...) {
    logCaught("Second start");
  }
  return 0;
}

void SingleInstance::onActivate(GApplication*, gpointer self) noexcept {
  auto* instance = static_cast<SingleInstance*>(self);
  try {
    if (instance->handler_) instance->handler_(LaterStart{});
  } catch (...) {
    logCaught("Activation");
  }
}

}  // namespace orvia::host
