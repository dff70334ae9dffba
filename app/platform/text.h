// Text helpers shared by the app's parts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvia {

// Removes Unicode white space (and the byte-order mark) from both ends of a
// UTF-8 text: a stored URL may start with a no-break space.
std::string trimUnicode(std::string_view text);

// ASCII lower case.
std::string asciiLower(std::string_view text);

// Whether `part` occurs in `text`.
bool containsText(std::string_view text, std::string_view part);

// 1023 B, 1.0 KB, 1024.0 KB, 1.0 MB.
std::string formatBytes(std::int64_t n);

// 0-15 for a hex digit of either case, -1 for anything else.
int hexDigitValue(char c);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isUtf8(std::string_view s);

}  // namespace orvia
