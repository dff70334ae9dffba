// Detached Ed25519 signatures in minisign's format, checked with libsodium.
// Only the pre-hashed form ("ED": the signature covers the file's BLAKE2b-512
// digest) is accepted: the file is hashed as a stream and never held whole in
// memory. The trusted comment is covered by the global signature too.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/platform/services.h"

namespace orvia {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};

  // From the base64 line of a minisign public key (the line after the
  // "untrusted comment:" line of a .pub file).
  static Result<MinisignPublicKey> parse(std::string_view base64);
};

// The BLAKE2b-512 digest of a file, read in blocks: of the bytes behind an
// open descriptor from its start (its offset is left alone), or of a path.
Result<std::array<std::uint8_t, 64>> blake2bOfFile(int file);
Result<std::array<std::uint8_t, 64>> blake2bOfFile(const std::filesystem::path& file);

class MinisignVerifier final : public InstallerVerifier {
 public:
  // An empty or malformed key refuses every file.
  explicit MinisignVerifier(std::string publicKeyBase64);
  Result<std::string> verify(int file, std::string_view signature) override;

 private:
  Result<MinisignPublicKey> key_;
};

}  // namespace orvia
