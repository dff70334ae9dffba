// Reading response heads and bodies as text.
#pragma once

#include <string>
#include <string_view>

#include "app/platform/result.h"

namespace orvia {

// The charset parameter of a Content-Type value, lower-cased; empty when it
// names none.
std::string charsetOf(std::string_view contentType);

// The body as UTF-8, decoded by the charset its Content-Type names. Without
// a charset the body is taken as UTF-8 (what JSON and our pages use); an
// unknown charset or bytes that do not decode are a failure.
Result<std::string> decodeBody(std::string_view body, std::string_view contentType);

}  // namespace orvia
