// Makes the test key pair and signs fixtures with it (minisign format).
//   orvia_test_signer keygen PREFIX                     writes PREFIX.pub and PREFIX.sec
//   orvia_test_signer sign PREFIX FILE VERSION+BUILD    writes FILE.minisig
// The signature's trusted comment names the release as the client expects
// it: "orvia VERSION+BUILD <file name>", as `minisign -S -t` would write it.
// The .sec file is this tool's own format (base64 of secret key + key id):
// a test fixture, never a publisher's key.
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/platform/testing/minisign_signer.h"
#include "app/update/installer.h"

using orvia::testing::MinisignSigner;

namespace {

// "5.2.0+60" → the trusted comment for FILE.
std::string commentFor(const std::string& release, const std::filesystem::path& file) {
  const auto plus = release.find('+');
  if (plus == std::string::npos || plus == 0)
    throw std::runtime_error("release must read VERSION+BUILD, e.g. 5.2.0+60");
  std::int64_t build = 0;
  const char* end = release.data() + release.size();
  const auto [ptr, ec] = std::from_chars(release.data() + plus + 1, end, build);
  if (ec != std::errc() || ptr != end) throw std::runtime_error("the build must be a whole number, e.g. 5.2.0+60");
  return orvia::releaseComment(release.substr(0, plus), build, file.filename().string());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string command = argc > 2 ? argv[1] : "";
    if (command == "keygen") {
      MinisignSigner signer;
      std::vector<std::uint8_t> secret(signer.secretKey().begin(), signer.secretKey().end());
      secret.insert(secret.end(), signer.keyId().begin(), signer.keyId().end());
      std::ofstream(std::string(argv[2]) + ".pub") << "untrusted comment: ORVIA test key\n"
                                                   << signer.publicKey() << "\n";
      std::ofstream(std::string(argv[2]) + ".sec") << MinisignSigner::base64(secret) << "\n";
      return 0;
    }
    if (command == "sign" && argc == 5) {
      std::ifstream in(std::string(argv[2]) + ".sec");
      std::string text;
      in >> text;
      std::vector<unsigned char> raw(72);
      std::size_t length = 0;
      if (sodium_init() < 0 ||
          sodium_base642bin(raw.data(), raw.size(), text.data(), text.size(), nullptr, &length, nullptr,
                            sodium_base64_VARIANT_ORIGINAL) != 0 ||
          length != 72)
        throw std::runtime_error("bad secret key file");
      std::array<std::uint8_t, 64> secret{};
      std::array<std::uint8_t, 8> id{};
      std::copy(raw.begin(), raw.begin() + 64, secret.begin());
      std::copy(raw.begin() + 64, raw.end(), id.begin());
      const std::filesystem::path file = argv[3];
      // Signed first, so a mistake leaves an existing signature as it was.
      const std::string signature = MinisignSigner(secret, id).sign(file, commentFor(argv[4], file));
      std::ofstream(file.string() + ".minisig") << signature;
      return 0;
    }
    std::cerr << "usage: orvia_test_signer keygen PREFIX | sign PREFIX FILE VERSION+BUILD\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
