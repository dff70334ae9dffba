// The URL reader, the host tests and the log's redaction on any text.
#include "app/browser/url_classifiers.h"
#include "app/platform/log.h"
#include "app/platform/url.h"
#include "tests/fuzz/fuzz_input.h"

using namespace orvia;

namespace {

constexpr std::string_view kMarkers = "QXZ";

std::string keep(std::string_view text, bool (*wanted)(char)) {
  std::string out;
  for (const char c : text)
    if (wanted(c) && kMarkers.find(c) == std::string_view::npos) out += c;
  return out;
}

bool anyOther(char) { return true; }
// A parameter's name: what the redaction reads up to "=", and the brackets
// of a form's array ("user[password]").
bool nameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && std::string_view("=?&;#/\"'<>()`").find(c) == std::string_view::npos;
}
// A value's character in a URL: anything but what ends a parameter.
bool valueChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && std::string_view("&;#\"'<>()[]`\\{}|^").find(c) == std::string_view::npos;
}

// A line with a parameter whose name holds a secret word, its value made of
// the fuzzer's characters, each followed by a marker found nowhere else: no
// marker may be left in the shown line.
void checkSecretValue(std::string_view input) {
  static constexpr std::string_view kWords[] = {"token",  "code", "password", "passwd", "pwd",        "key",
                                                "secret", "sig",  "session",  "auth",   "credential", "Access_Token"};
  static constexpr std::string_view kSeparators[] = {"?", "#", "?a=1&", "?a=1;"};
  if (input.empty()) return;
  const auto choice = static_cast<unsigned char>(input[0]);
  std::string_view parts[5];
  std::string_view rest = input.substr(1);
  for (auto& part : parts) {
    const auto [piece, after] = fuzz::twoParts(rest);
    part = piece;
    rest = after;
  }
  std::string value = "X";
  for (const char c : keep(parts[3], valueChar)) value += std::string{c, 'Q'};
  while (value.size() < 8) value += 'Z';
  const std::string line = keep(parts[0], anyOther) + std::string(kSeparators[choice % 4]) + keep(parts[1], nameChar) +
                           std::string(kWords[(choice / 4) % 12]) + keep(parts[2], nameChar) + "=" + value +
                           keep(parts[4], anyOther);
  const std::string shown = withoutSecrets(line);
  fuzz::require(shown.find_first_of(kMarkers) == std::string::npos, "no secret value survives");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  const auto lenient = parseUrlLenient(input);
  const auto strict = parseUrlStrict(input);
  const auto host = urlHost(input);
  // One reader: every reading finds the same host.
  if (strict) {
    fuzz::require(lenient.has_value(), "a strict reading is also a lenient one");
    fuzz::require(strict.value().host == lenient->host, "strict and lenient find the same host");
    fuzz::require(input.find('\\') == std::string_view::npos, "no backslash in a URL the app requests");
  }
  if (host) {
    fuzz::require(lenient && lenient->host == *host, "urlHost is the lenient reading's host");
    (void)hostIsOrUnder(*host, "orviaaula.com");
  }
  if (lenient) {
    (void)urlText(*lenient);
    (void)lastPathSegment(*lenient);
    if (!lenient->scheme.empty()) (void)resolveReference(*lenient, *parseUrlLenient("../a/./b?c#d"));
  }
  (void)isWebScheme(input);
  (void)encodeRawSpaces(input);
  (void)percentDecode(input, true);
  (void)percentDecodeUtf8(input);
  (void)withoutSecrets(input);
  checkSecretValue(input);
  return 0;
}
