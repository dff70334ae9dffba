/*
 * Runs start-up registrations in list order and turns a returned error or a thrown exception into
 * one log line and a count.
 */
#include "app/platform/plugin_registration.h"

#include <exception>

#include "app/platform/log.h"

namespace orvia {

int registerAll(const std::vector<PluginRegistration>& registrations) {
  int failures = 0;
  for (const auto& registration : registrations) {
    std::string error;
    try {
      Status status = registration.run();
      if (!status) error = status.error();
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      // Catches what does not derive from std::exception, so the loop goes on.
      error = "unknown error";
    }
    if (!error.empty()) {
      ++failures;
      debugLog("Plug-in " + registration.name + " failed to register: " + error);
    }
  }
  return failures;
}

}  // namespace orvia
