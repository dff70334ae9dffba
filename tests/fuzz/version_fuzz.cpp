// The version document and version comparison on any text.
#include "app/update/version_document.h"
#include "tests/fuzz/fuzz_input.h"

using namespace orvia;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [a, b] = fuzz::twoParts(fuzz::asText(data, size));
  (void)readVersionDocument(std::string(fuzz::asText(data, size)), Release{"5.1.19", 51});
  // Both answers may be false, as for equal versions; only both being true would contradict
  // itself.
  fuzz::require(!(isLowerVersion(a, b) && isLowerVersion(b, a)), "versions are ordered one way");
  fuzz::require(!isLowerVersion(a, a), "no version is lower than itself");
  (void)parseBuildNumber(a);
  return 0;
}
