// The environment of the programs the client starts for the user: theirs,
// not the one the client set up for its own engine processes.
#pragma once

#include <gio/gio.h>

#include <string>
#include <vector>

namespace orvia {

// This process's environment as those programs should get it, as
// "NAME=value" entries; build it before fork, exec with it after.
std::vector<std::string> userProgramEnvironment();

// The same, for programs started through `context`.
void prepareForUserPrograms(GAppLaunchContext* context);

// A new launch context (the caller's reference) prepared that way.
GAppLaunchContext* newUserProgramLaunchContext();

}  // namespace orvia
