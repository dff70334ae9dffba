/*
 * Checks a file against a minisign signature and hands back the trusted comment. The public key is
 * decoded once, at construction, and a failure there is kept and reported by each verify.
 * Verification goes from cheap to costly: the text's shape, the algorithm tag and the key id come
 * first, then the file is hashed and its signature checked, and last the signature over the
 * comment. The comment is returned only when all of these have passed.
 */
#include "app/platform/minisign_verifier.h"

#include <sodium.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "app/platform/file_io.h"

namespace orvia {
namespace {

// Two bytes of algorithm tag, eight of key id and the signature: 74 bytes. A key blob has the same
// head and a 32-byte key, 42 in all.
constexpr std::size_t kSignatureBlob = 2 + 8 + 64;
constexpr std::size_t kKeyBlob = 2 + 8 + 32;

bool sodiumReady() {
  // The static runs the initialisation once, even with several threads. sodium_init gives 1 when
  // the library was already initialised, so failure is just a negative result.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trimLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text) {
  // An empty vector has no buffer, and libsodium's output must not be null.
  if (text.empty()) return std::nullopt;
  // Base64 decodes to fewer bytes than it has characters, so the text's length is room enough; the
  // real length is set afterwards.
  std::vector<std::uint8_t> out(text.size());
  std::size_t length = 0;
  // Without an end pointer libsodium fails if it stops before the end of the text, so trailing
  // characters refuse the whole line.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

// The lines without their line ends ("\n" or "\r\n"), otherwise as written:
// the trusted comment is signed byte for byte, trailing spaces included.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    // A last line without a line end still counts. After a final line end the text is empty and
    // the loop stops without adding an empty line.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

}  // namespace

Result<MinisignPublicKey> MinisignPublicKey::parse(std::string_view base64) {
  if (!sodiumReady()) return Error{"libsodium no se pudo iniciar"};
  auto blob = fromBase64(trimLine(base64));
  // The tag of a key is "Ed", while verify asks for "ED" in a signature. The exact size is checked
  // first, so the fixed offsets below stay inside the blob.
  if (!blob || blob->size() != kKeyBlob || (*blob)[0] != 'E' || (*blob)[1] != 'd')
    return Error{"la clave pública del editor no es válida"};
  MinisignPublicKey key;
  std::copy(blob->begin() + 2, blob->begin() + 10, key.keyId.begin());
  std::copy(blob->begin() + 10, blob->end(), key.key.begin());
  return key;
}

Result<std::array<std::uint8_t, 64>> blake2bOfFile(int file) {
  if (!sodiumReady()) return Error{"libsodium no se pudo iniciar"};
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 64);
  std::vector<unsigned char> block(1 << 16);
  for (std::uint64_t at = 0;;) {
    // Reads may be short: the position advances by what was really read, and only zero ends the
    // file.
    const std::int64_t n = readAt(file, block.data(), block.size(), at);
    if (n < 0) return Error{"no se pudo leer el instalador"};
    if (n == 0) break;
    crypto_generichash_update(&state, block.data(), static_cast<unsigned long long>(n));
    at += static_cast<std::uint64_t>(n);
  }
  std::array<std::uint8_t, 64> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

Result<std::array<std::uint8_t, 64>> blake2bOfFile(const std::filesystem::path& file) {
  const int fd = openForReading(file);
  if (fd < 0) return Error{"no se pudo leer el instalador"};
  auto digest = blake2bOfFile(fd);
  ::close(fd);
  return digest;
}

MinisignVerifier::MinisignVerifier(std::string publicKeyBase64)
    : key_(publicKeyBase64.empty() ? Result<MinisignPublicKey>(Error{"no hay clave pública del editor configurada"})
                                   : MinisignPublicKey::parse(publicKeyBase64)) {}

Result<std::string> MinisignVerifier::verify(int file, std::string_view signature) {
  if (!key_) return Error{"firma no verificable: " + key_.error()};
  const MinisignPublicKey& key = key_.value();
  const auto parts = lines(signature);
  if (parts.size() < 4 || !parts[0].starts_with("untrusted comment:") || !parts[2].starts_with("trusted comment: "))
    return Error{"el instalador no tiene una firma válida"};
  auto blob = fromBase64(trimLine(parts[1]));
  auto global = fromBase64(trimLine(parts[3]));
  if (!blob || blob->size() != kSignatureBlob || !global || global->size() != crypto_sign_BYTES)
    return Error{"el instalador no tiene una firma válida"};
  if ((*blob)[0] != 'E' || (*blob)[1] != 'D') return Error{"la firma del instalador no es del tipo aceptado"};
  // A different key id gives a clearer reason than a failed signature, and gives it before the
  // file is read.
  if (!std::equal(key.keyId.begin(), key.keyId.end(), blob->begin() + 2))
    return Error{"el instalador está firmado con otra clave"};
  const unsigned char* sig = blob->data() + 10;

  auto digest = blake2bOfFile(file);
  if (!digest) return Error{digest.error()};
  if (crypto_sign_verify_detached(sig, digest.value().data(), digest.value().size(), key.key.data()) != 0)
    return Error{"la firma no corresponde al instalador"};

  // The trusted comment is signed together with the file's signature.
  const std::string_view comment = parts[2].substr(std::string_view("trusted comment: ").size());
  // The signed message is the 64 signature bytes followed directly by the comment, without its
  // prefix. A comment taken from another signature therefore does not pass.
  std::vector<unsigned char> signedComment(sig, sig + crypto_sign_BYTES);
  signedComment.insert(signedComment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signedComment.data(), signedComment.size(), key.key.data()) != 0)
    return Error{"el comentario de la firma fue alterado"};
  return std::string(comment);
}

}  // namespace orvia
