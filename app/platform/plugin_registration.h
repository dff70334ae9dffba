// The app-side halves of the plug-ins register one by one at start; one that
// fails is reported by name and the others still run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/platform/result.h"

namespace orvia {

struct PluginRegistration {
  std::string name;
  std::function<Status()> run;
};

// Answers how many registrations failed.
int registerAll(const std::vector<PluginRegistration>& registrations);

}  // namespace orvia
