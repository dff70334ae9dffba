// The URL reader, the host tests and the log's redaction on any text.
#include "app/browser/url_classifiers.h"
#include "app/platform/log.h"
#include "app/platform/url.h"
#include "tests/fuzz/fuzz_input.h"

using namespace orvia;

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
  const std::string shown = withoutSecrets(input);
  fuzz::require(shown.size() <= input.size() + 3 * (input.size() + 1), "redaction stays bounded");
  return 0;
}
