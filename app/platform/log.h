// The one diagnostic sink. Lines are the system's own debug texts; never
// pass cookies, tokens or request headers to it. URLs in them are shown
// without their userinfo and without the values of query parameters whose
// names speak of secrets (sign-in codes, reset tokens, signed links, a
// meeting's password): the log ends up in the journal, readable by anyone
// who helps the user with their machine.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvia {

void debugLog(std::string_view line);

// `line` as the log shows it.
std::string withoutSecrets(std::string_view line);

// A device id as the log shows it.
std::string shownDeviceId(std::string_view id);

// Called only inside a catch handler: says where a failure was stopped
// and what it was. A failure swallowed without a word hides the fault.
void logCaught(std::string_view where) noexcept;

// Tests capture lines; nullptr restores standard error.
using LogSink = std::function<void(std::string_view)>;
void setLogSink(LogSink sink);

}  // namespace orvia
