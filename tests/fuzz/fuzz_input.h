// What every fuzz target shares: the input split into the pieces a parser
// takes, and a check that stops the run on a broken rule (libFuzzer and the
// corpus replay both report the input that broke it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace orvia::fuzz {

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The text before the first NUL and the text after it: two arguments from
// one input.
inline std::pair<std::string_view, std::string_view> twoParts(std::string_view input) {
  const auto nul = input.find('\0');
  if (nul == std::string_view::npos) return {input, {}};
  return {input.substr(0, nul), input.substr(nul + 1)};
}

inline void require(bool rule, const char* what) {
  if (rule) return;
  std::fprintf(stderr, "broken rule: %s\n", what);
  std::abort();
}

}  // namespace orvia::fuzz
