// Text helpers shared by the app's parts.
#pragma once

#include <string>
#include <string_view>

namespace orvia {

// Removes Unicode white space (and the byte-order mark) from both ends of a
// UTF-8 text: a stored URL may start with a no-break space.
std::string trimUnicode(std::string_view text);

// ASCII lower case.
std::string asciiLower(std::string_view text);

}  // namespace orvia
