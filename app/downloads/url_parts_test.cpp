/*
 * Pins down how URL text is read: percent-decoding into UTF-8, the lenient and strict parsers, and
 * the last path segment. The downloads code leans on these readings when it follows redirects and
 * names files.
 */
#include "app/downloads/url_parts.h"

#include <gtest/gtest.h>

#include <utility>

namespace orvia {
namespace {

TEST(PercentDecoding, EscapesMustBeWholeAndTheBytesUtf8) {
  // Accepted rows show that hex digits may be in either case and that "+" stays a plus, not a
  // space. Refused rows are broken escapes first, then whole escapes whose bytes are not valid
  // UTF-8.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Informe%20final.pdf", "Informe final.pdf"},
      {"a%2fb%2F", "a/b/"},
      {"%C3%B1and%C3%BA", "ñandú"},
      {"%F0%9F%93%84", "📄"},
      {"a+b", "a+b"},
      {"%", std::nullopt},
      {"%4", std::nullopt},
      {"%G0", std::nullopt},
      {"%FF", std::nullopt},           // not UTF-8
      {"%C3", std::nullopt},           // cut short
      {"%C0%AF", std::nullopt},        // overlong "/"
      {"%ED%A0%80", std::nullopt},     // a surrogate
      {"%F4%90%80%80", std::nullopt},  // past U+10FFFF
  };
  for (const auto& [text, decoded] : cases) {
    auto result = percentDecodeUtf8(text);
    EXPECT_EQ(result ? std::optional<std::string>(result.value()) : std::nullopt, decoded) << text;
  }
}

TEST(UrlParts, LenientAndStrictReadings) {
  auto parts = parseUrlLenient("HTTPS://user@Plat.Test:8443/a/b.pdf?x=1#f");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->scheme, "HTTPS");
  EXPECT_EQ(parts->host, "plat.test");
  EXPECT_EQ(parts->path, "/a/b.pdf");
  EXPECT_EQ(parts->query, "x=1");
  EXPECT_EQ(parts->fragment, "f");
  EXPECT_EQ(lastPathSegment(*parts), "b.pdf");

  // A bad port or an unclosed bracket fails even the lenient reading.
  for (const char* bad : {"https://p.test:80a/x", "https://[::1/x"}) EXPECT_FALSE(parseUrlLenient(bad)) << bad;
  for (const char* bad : {"https://p.test/a b", "https://p.test/%zz", "https://p.test/\x01"})
    EXPECT_FALSE(parseUrlStrict(bad)) << bad;
  EXPECT_TRUE(parseUrlStrict("https://[::1]:8080/a%20b?q=%C3%B1"));

  const auto noAuthority = parseUrlLenient("mailto:a@b.test");
  ASSERT_TRUE(noAuthority);
  EXPECT_FALSE(noAuthority->authority);
  EXPECT_EQ(noAuthority->path, "a@b.test");
  // No last segment gives an empty string, which nombreDeArchivoPedido takes as its cue for
  // "documento".
  EXPECT_EQ(lastPathSegment(*parseUrlLenient("https://p.test/carpeta/")), "");
  EXPECT_EQ(lastPathSegment(*parseUrlLenient("https://p.test")), "");
}

}  // namespace
}  // namespace orvia
