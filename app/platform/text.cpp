/*
 * Implements text helpers whose results do not depend on the process's locale. Trimming uses a
 * forgiving decoder that steps over malformed bytes one at a time as non-space, while the UTF-8
 * check walks the bytes by itself and also refuses overlong forms and surrogates. The functions
 * keep no state between calls.
 */
#include "app/platform/text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace orvia {
namespace {

bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
         c == 0xFEFF;
}

// Decodes one UTF-8 character at `i`; its length in `length`. A malformed
// byte decodes as itself, length 1, and is never space.
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t& length) {
  // The caller must pass `i` below s.size().
  const auto b = static_cast<unsigned char>(s[i]);
  // The top bits of the first byte give the length: 0xC2 >> 5 is 6, so two bytes. A stray
  // continuation byte such as 0xA0 fits no pattern and gives 0.
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    length = 1;
    return 0xFFFD;
  }
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    const auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont & 0xC0) != 0x80) {
      length = 1;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: for C2 A0, (0x02 << 6) | 0x20 is 0xA0, the no-break
    // space.
    c = (c << 6) | (cont & 0x3F);
  }
  length = n;
  return c;
}

}  // namespace

std::string trimUnicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t n = 0;
    if (!isSpace(decodeAt(text, begin, n))) break;
    begin += n;
  }
  // `end` follows the last character that is not space, so inner spaces stay: "a b " moves it to
  // 1, then 3. A text of spaces alone leaves it equal to `begin` and gives an empty string.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    std::size_t n = 0;
    const bool space = isSpace(decodeAt(text, i, n));
    i += n;
    if (!space) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  // Bytes from 0x80 up pass unchanged, so multi-byte UTF-8 characters survive.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

bool containsText(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string formatBytes(std::int64_t n) {
  if (n < 1024) return std::to_string(n) + " B";
  // Not printf: GTK puts the process into the user's locale, and "1,0 KB"
  // under es_EC is not the text the dialog shows.
  const bool kilo = n < 1048576;
  // 1536 gives "1.5 KB". 1048575 is still under the megabyte limit and rounds to "1024.0 KB".
  const double value = static_cast<double>(n) / (kilo ? 1024.0 : 1048576.0);
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  if (ec != std::errc()) return std::to_string(n) + " B";
  // to_chars writes no terminating NUL, so `end` marks where the text stops.
  return std::string(text, end) + (kilo ? " KB" : " MB");
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    unsigned int cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      cp = b & 0x07u;
    } else {
      // Continuation bytes, 0xC0 and 0xC1 (overlong forms only) and bytes above 0xF4 (past
      // U+10FFFF) cannot begin a character.
      return false;
    }
    // i + extra is the index of the character's last byte, so this keeps the reads below inside
    // the text.
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0u) != 0x80u) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    // E0 80 80 has three bytes but decodes to 0, an overlong form; ED A0 80 decodes to 0xD800, a
    // surrogate. Two-byte forms need no such test, as their first byte starts at 0xC2.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace orvia
