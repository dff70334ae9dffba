// The environment of the programs the client starts for the user (browser,
// mail, Zoom, an installer, a print preview): the one the user started the
// client with, not the one the client set up for itself afterwards (the
// toolkit's language, the renderer, the engine's allocator, the profile).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvia {

using Environment = std::vector<std::string>;  // "NAME=value" entries

// The start environment as a started program should get it: without the
// activation token the desktop gave this start, which belongs to the
// client's own window (a program that took it could raise itself above the
// client's focus rules).
Environment userEnvironmentFrom(Environment start);

// The entries of a NUL-separated block such as /proc/self/environ.
Environment environmentFromBlock(std::string_view block);

// `command` prefixed with `env`, so that the program runs with `wanted` where
// the client would otherwise hand it `current`; `command` alone when they
// agree. Every name and value is quoted for a shell-style command line and
// its "%" doubled `percentDepth` times, for command lines whose "%" codes
// are expanded before they are split (a toolkit setting expands once, a
// desktop entry's Exec once more).
std::string commandInEnvironment(std::string_view command, const Environment& wanted, const Environment& current,
                                 int percentDepth);

// The value of `name` in `environment`; nullopt when it is not set.
std::optional<std::string> environmentValue(const Environment& environment, std::string_view name);

}  // namespace orvia
