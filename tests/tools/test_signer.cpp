// Makes the test key pair and signs fixtures with it (minisign format).
//   orvia_test_signer keygen PREFIX     writes PREFIX.pub and PREFIX.sec
//   orvia_test_signer sign PREFIX FILE  writes FILE.minisig
// The .sec file is this tool's own format (base64 of secret key + key id):
// a test fixture, never a publisher's key.
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/platform/testing/minisign_signer.h"

using orvia::testing::MinisignSigner;

int main(int argc, char** argv) {
  try {
    const std::string command = argc > 2 ? argv[1] : "";
    if (command == "keygen") {
      MinisignSigner signer;
      std::vector<std::uint8_t> secret(signer.secretKey().begin(), signer.secretKey().end());
      secret.insert(secret.end(), signer.keyId().begin(), signer.keyId().end());
      std::ofstream(std::string(argv[2]) + ".pub") << "untrusted comment: ORVIA test key\n" << signer.publicKey() << "\n";
      std::ofstream(std::string(argv[2]) + ".sec") << MinisignSigner::base64(secret) << "\n";
      return 0;
    }
    if (command == "sign" && argc == 4) {
      std::ifstream in(std::string(argv[2]) + ".sec");
      std::string text;
      in >> text;
      std::vector<unsigned char> raw(72);
      std::size_t length = 0;
      if (sodium_init() < 0 || sodium_base642bin(raw.data(), raw.size(), text.data(), text.size(), nullptr, &length,
                                                 nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 || length != 72)
        throw std::runtime_error("bad secret key file");
      std::array<std::uint8_t, 64> secret{};
      std::array<std::uint8_t, 8> id{};
      std::copy(raw.begin(), raw.begin() + 64, secret.begin());
      std::copy(raw.begin() + 64, raw.end(), id.begin());
      std::ofstream(std::string(argv[3]) + ".minisig") << MinisignSigner(secret, id).sign(argv[3]);
      return 0;
    }
    std::cerr << "usage: orvia_test_signer keygen PREFIX | sign PREFIX FILE\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
