// The platform this build installs on: it names the section of the version
// document and the member of its "urls" that the client reads. A Windows
// installer is no use to the Linux client, so each build reads its own.
#pragma once

#include <string_view>

namespace orvia {

#if defined(_WIN32)
inline constexpr std::string_view kPlatformKey = "windows";
#else
inline constexpr std::string_view kPlatformKey = "linux";
#endif

}  // namespace orvia
