// Where the time of a start goes. With ORVIA_STARTUP_TRACE=1 in the
// environment each step prints one line on standard error, the first time it
// is reached: its name, the milliseconds since the process started and the
// monotonic clock in microseconds (for a program that started this one and
// keeps its own time). Without the variable a step costs one test of a flag.
//
// The host program and the app module each hold a copy of this unit; both
// count from the same process start, which the system gives.
#pragma once

#include <optional>
#include <string_view>

namespace orvia {

void startupStep(std::string_view step) noexcept;

// Milliseconds since this process started, when the system says.
std::optional<double> millisSinceProcessStart();

}  // namespace orvia
