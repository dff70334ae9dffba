// A command line as a later start hands it over (any program of the user can
// start one): each NUL-separated piece is one argument.
#include "app/platform/text.h"
#include "app/platform/url.h"
#include "app/shell/launch_urls.h"
#include "tests/fuzz/fuzz_input.h"

using namespace orvia;

namespace {

constexpr std::string_view kEllipsis = "…";

void checkArgument(const std::string& argument) {
  if (const auto url = launchUrl(argument)) {
    // What opens in a tab is the argument itself, read by the strict reader
    // as a web URL with a host, and the host the navigation policy reads
    // from it is that same host.
    fuzz::require(*url == argument, "a launch URL is the argument unchanged");
    const auto strict = parseUrlStrict(*url);
    fuzz::require(strict.ok(), "a launch URL reads strictly");
    const std::string scheme = asciiLower(strict.value().scheme);
    fuzz::require(scheme == "http" || scheme == "https", "a launch URL is http or https");
    fuzz::require(!strict.value().host.empty(), "a launch URL has a host");
    const auto host = urlHost(*url);
    fuzz::require(host && *host == strict.value().host, "the policy reads the launch URL's own host");
    return;
  }
  // The shown text is a beginning of the argument and some "…"; an argument
  // may end in "…" of its own, so the most marks that leave a beginning count.
  const std::string full = shownArgument(argument);
  std::string shown = full;
  std::size_t cuts = 0;
  for (std::string rest = full; rest.ends_with(kEllipsis);) {
    rest.resize(rest.size() - kEllipsis.size());
    if (argument.starts_with(rest)) {
      shown = rest;
      cuts = (full.size() - rest.size()) / kEllipsis.size();
    }
  }
  fuzz::require(argument.starts_with(shown), "the log shows a beginning of the argument");
  fuzz::require(shown.size() <= 200, "the log shows at most 200 bytes of an argument");
  fuzz::require(cuts > 0 || shown.size() == argument.size(), "text left out is marked");
  const auto equals = argument.find('=');
  std::size_t kept = argument.size();
  if (argument.starts_with('-') && equals != std::string::npos && equals + 1 < argument.size()) {
    fuzz::require(shown.size() <= equals + 1, "an option's value never reaches the log");
    kept = equals + 1;
  }
  // Cut for its length (an option's value goes whatever its bytes), the text
  // ends before a sequence, unless there was nothing but continuation bytes.
  if (!shown.empty() && shown.size() < kept)
    fuzz::require((static_cast<unsigned char>(argument[shown.size()]) & 0xC0) != 0x80,
                  "the log never cuts inside a UTF-8 sequence");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = fuzz::asText(data, size);
  for (int count = 0; count < 64; ++count) {
    const auto [argument, after] = fuzz::twoParts(rest);
    checkArgument(std::string(argument));
    if (after.data() == nullptr || argument.size() == rest.size()) break;
    rest = after;
  }
  return 0;
}
