// The preferences file's text as the store reads it at start: whatever sits
// on disk (a crash, another program, a hand edit).
#include "app/platform/file_preferences.h"
#include "tests/fuzz/fuzz_input.h"

using namespace orvia;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto values = parsePreferences(fuzz::asText(data, size));
  if (!values) {
    fuzz::require(!values.error().empty(), "an unreadable file has a reason to log");
    return 0;
  }
  // What the store read, it writes back; the next start must read the same
  // values, or a device id or the last page would be lost on a round trip.
  const std::string written = preferencesText(values.value());
  const auto again = parsePreferences(written);
  fuzz::require(again.ok(), "what the store writes reads again");
  fuzz::require(again.value() == values.value(), "values survive a write and a read");
  fuzz::require(preferencesText(again.value()) == written, "a second write is the same text");
  return 0;
}
