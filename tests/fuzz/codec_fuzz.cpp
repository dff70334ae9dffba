// The method-call codec, a charset's decoding, a minisign key and signature
// and an image's header: outside bytes the app reads.
#include <fcntl.h>

#include "app/platform/image_header.h"
#include "app/platform/deployment.h"
#include "app/platform/http_text.h"
#include "app/platform/method_codec.h"
#include "app/platform/minisign_verifier.h"
#include "tests/fuzz/fuzz_input.h"

using namespace orvia;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::asText(data, size);
  const auto [first, second] = fuzz::twoParts(input);
  if (const auto call = decodeMethodCall(input)) {
    const auto again = encodeMethodCall(call.value().method, call.value().argumentsJson);
    fuzz::require(again.ok(), "a decoded call encodes again");
    const auto back = decodeMethodCall(again.value());
    fuzz::require(back && back.value().method == call.value().method, "the method survives a round trip");
  }
  (void)decodeEnvelope(input);
  (void)decodeBody(second, first);
  (void)charsetOf(first);
  (void)MinisignPublicKey::parse(input);
  // A signature file as the update server sends it, against the real key and
  // an empty installer: no text the fuzzer makes up is a valid signature.
  static MinisignVerifier verifier(productionDeployment().installerPublicKey);
  static const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  fuzz::require(!verifier.verify(empty, input).ok(), "a made-up signature never verifies");
  (void)imageFormat(input);
  (void)imageSize(input);
  return 0;
}
