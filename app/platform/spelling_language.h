// Which dictionary the text fields of the pages are spell-checked with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/platform/user_environment.h"

namespace orvia {

// The user's locale for texts as the C library reads it: LC_ALL, then
// LC_MESSAGES, then LANG, the first one set and not empty; "" for none.
std::string textLocale(const Environment& environment);

// The dictionary for `locale` ("ca_ES.UTF-8", "C", "pt_BR@latin") among
// `dictionaries` (names such as "es_ES", "ca", "ca_ES-valencia"): the
// locale's own, else one of its language; Spanish (the platform's language)
// when the locale names no language or none of its dictionaries is
// installed, and "es_ES" when not even a Spanish one is.
std::string spellingLanguage(std::string_view locale, const std::vector<std::string>& dictionaries);

}  // namespace orvia
