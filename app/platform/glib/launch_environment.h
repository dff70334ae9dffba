// The environment of the programs the client starts for the user: theirs,
// not the one the client set up for its own engine processes.
#pragma once

#include <gio/gio.h>

#include <string>
#include <string_view>

#include "app/platform/user_environment.h"

namespace orvia {

// This process's start environment as those programs should get it; build
// it before fork, exec with it after.
Environment userProgramEnvironment();

// The same, for programs started through `context`.
void prepareForUserPrograms(GAppLaunchContext* context);

// A new launch context (the caller's reference) prepared that way.
GAppLaunchContext* newUserProgramLaunchContext();

// A command line the toolkit expands and starts by itself (the print
// preview), made to start the program with the user's environment.
std::string toolkitCommandForUser(std::string_view command);

}  // namespace orvia
