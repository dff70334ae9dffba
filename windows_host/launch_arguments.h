// Launch arguments and text conversion for the app module's entry.
#ifndef ORVIA_HOST_LAUNCH_ARGUMENTS_H_
#define ORVIA_HOST_LAUNCH_ARGUMENTS_H_

#include <string>
#include <vector>

// UTF-16 to UTF-8; empty for a null text and for text that is not valid
// UTF-16 (an unpaired surrogate), never a partial conversion.
std::string WideToUtf8(const wchar_t* text);

// Every argument of the process's command line after the program path.
std::vector<std::string> CollectLaunchArguments();

// The same for a given command line, so the splitting can be checked without
// starting a process.
std::vector<std::string> CollectLaunchArgumentsFrom(const wchar_t* commandLine);

#endif  // ORVIA_HOST_LAUNCH_ARGUMENTS_H_
