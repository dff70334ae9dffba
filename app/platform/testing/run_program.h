// Runs another program for a test, without a shell: on POSIX by posix_spawn,
// on Windows by _spawnv. Under Wine a Linux program (Debian's minisign) runs
// as well, from its Unix path, and sees files by their Unix paths.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvia::testing {

// Where the program named `name` is, as runProgram takes it; empty when it
// cannot be found.
std::string findProgram(const std::string& name);

// Runs args[0] with args, every stream on the null device, and waits. False
// when it could not start or (where the exit status reaches this process;
// Wine does not pass a Linux program's on) ended with a failure.
bool runProgram(std::vector<std::string> args);

// The first bytes of a file the system runs as a program itself: a "#!"
// script line on POSIX, a PE image's "MZ" on Windows.
std::string programHeader();

// `file` as the program sees it: the same path, or its Unix path under Wine.
std::string pathForProgram(const std::filesystem::path& file);

}  // namespace orvia::testing
