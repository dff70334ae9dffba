// The one diagnostic sink. Lines are the system's own debug texts; never
// pass cookies, tokens or request headers to it.
#pragma once

#include <functional>
#include <string_view>

namespace orvia {

void debugLog(std::string_view line);

// Tests capture lines; nullptr restores standard error.
using LogSink = std::function<void(std::string_view)>;
void setLogSink(LogSink sink);

}  // namespace orvia
