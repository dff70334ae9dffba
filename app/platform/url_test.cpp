/*
 * Runs the URL reader over literal inputs, mostly tables that pair a text with the exact result it
 * must give. The largest table sends each URL through parseUrlLenient, urlHost and parseUrlStrict
 * together, so a change that moves one reading away from the others fails there. The resolution
 * tests go the whole way round: parse, resolve, and write out again with urlText. Failures inside
 * the loops print the input, which is what identifies the row.
 */
#include "app/platform/url.h"

#include <gtest/gtest.h>

#include <utility>

namespace orvia {
namespace {

// An incomplete or non-hex escape fails by itself, but the bytes are judged as UTF-8 only once put
// together: "%C3%B1" decodes to "ñ", while "%C3" alone is refused. The "a+b" row keeps its plus,
// because this decoder is not the one for form fields.
TEST(PercentDecoding, EscapesMustBeWholeAndTheBytesUtf8) {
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
    // The result becomes an optional so that one comparison covers both outcomes; the wording of
    // the error is not compared.
    EXPECT_EQ(result ? std::optional<std::string>(result.value()) : std::nullopt, decoded) << text;
  }
}

TEST(UrlParts, LenientAndStrictReadings) {
  // Every part is present here, in mixed case: "user@" and ":8443" must not end up in the host,
  // and the query and fragment must come without their "?" and "#".
  auto parts = parseUrlLenient("HTTPS://user@Plat.Test:8443/a/b.pdf?x=1#f");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->scheme, "HTTPS");
  EXPECT_EQ(parts->host, "plat.test");
  EXPECT_EQ(parts->path, "/a/b.pdf");
  EXPECT_EQ(parts->query, "x=1");
  EXPECT_EQ(parts->fragment, "f");
  EXPECT_EQ(lastPathSegment(*parts), "b.pdf");

  for (const char* bad : {"https://p.test:80a/x", "https://[::1/x"}) EXPECT_FALSE(parseUrlLenient(bad)) << bad;
  // The host is plain in all three and the trouble sits in the path, so the strict reading has to
  // look at the whole text.
  for (const char* bad : {"https://p.test/a b", "https://p.test/%zz", "https://p.test/\x01"})
    EXPECT_FALSE(parseUrlStrict(bad)) << bad;
  // The colons inside the brackets must not be taken for the start of the port, and well-formed
  // escapes in path and query must pass.
  EXPECT_TRUE(parseUrlStrict("https://[::1]:8080/a%20b?q=%C3%B1"));

  const auto noAuthority = parseUrlLenient("mailto:a@b.test");
  ASSERT_TRUE(noAuthority);
  // Without "//" the authority is absent rather than empty, and the "@" stays in the path instead
  // of marking userinfo.
  EXPECT_FALSE(noAuthority->authority);
  EXPECT_EQ(noAuthority->path, "a@b.test");
  EXPECT_EQ(lastPathSegment(*parseUrlLenient("https://p.test/carpeta/")), "");
  EXPECT_EQ(lastPathSegment(*parseUrlLenient("https://p.test")), "");
}

// URLs that browsers, HTTP libraries and hand-written parsers have read as
// different hosts. Every reading of the app finds the same host, and a URL
// the app would request is refused where a browser or libsoup could still
// see another one.
TEST(UrlParts, EveryReadingFindsTheSameHostInTrickyUrls) {
  const struct {
    const char* url;
    std::optional<std::string> host;  // what the lenient reading and urlHost find
    bool requested;                   // whether the strict reading lets the app request it
  } cases[] = {
      {"https://app.host\\@evil.example/x.pdf", "app.host", false},
      {"HTTP://app.host\\evil.example/", "app.host", false},
      {"https://user:pw@app.host/x", "app.host", false},
      {"https://app.host@evil.example/x", "evil.example", false},
      {"https://a@b@app.host/x", "app.host", false},
      {"https://app.host./x", "app.host.", true},
      {"HTTPS://APP.Host/X", "app.host", true},
      {"https://\xc3\xa1pp.host/x", "\xc3\xa1pp.host", false},
      {"http://0x7f.1/x", "0x7f.1", false},
      {"http://2130706433/x", "2130706433", false},
      {"http://127.000.0.1/x", "127.000.0.1", false},
      {"http://127.0.0.1/x", "127.0.0.1", true},
      {"http://1.2.3.4.example/x", "1.2.3.4.example", true},
      {"https://app.host:65536/x", "app.host", false},
      {"https://app.host:00000000443/x", "app.host", true},
      {"https://app.host:8443/x", "app.host", true},
      {"https://app.host:0443/x", "app.host", true},
      {"https://app.host:44x/x", std::nullopt, false},
      {"https://app%2Ehost/x", "app.host", false},
      {"https://evil.example%40app.host/x", std::nullopt, false},
      {"https://%61pp.host/x", "app.host", false},
      {"https://app.host\t/x", "app.host", false},
      {"https://app.host/Informe final.pdf", "app.host", false},
      {"http://[::1]:8080/x", "[::1]", true},
      {"http://[0:0:0:0:0:0:0:1]/x", "[0:0:0:0:0:0:0:1]", false},
      {"http://[::FFFF:7f00:1]/x", "[::ffff:7f00:1]", true},
      {"http://[::ffff:127.0.0.1]/x", "[::ffff:127.0.0.1]", false},
      {"http://[2001:db8::1:0:0:1]/x", "[2001:db8::1:0:0:1]", true},
      {"http://[2001:db8:0:0:1::1]/x", "[2001:db8:0:0:1::1]", false},
      {"https://evil\t.app.host/x", "evil.app.host", false},
      {" https://app.host/x ", "app.host", false},
      {"http://[::1/x", std::nullopt, false},
      {"https://app.host#@evil.example/", "app.host", true},
      {"https://app.host?@evil.example/", "app.host", true},
      {"https:///x", std::nullopt, true},
      {"mailto:a@evil.example", std::nullopt, true},
      {"zoommtg://zoom.us\\@evil.example/j", "evil.example", false},
  };
  for (const auto& c : cases) {
    const auto lenient = parseUrlLenient(c.url);
    EXPECT_EQ(urlHost(c.url), c.host) << c.url;
    if (c.host) {
      ASSERT_TRUE(lenient) << c.url;
      EXPECT_EQ(lenient->host, *c.host) << c.url;
    }
    const auto strict = parseUrlStrict(c.url);
    EXPECT_EQ(strict.ok(), c.requested) << c.url;
    // A refused URL has no value to read, so the host is compared only after the strict reading
    // has accepted it.
    if (strict && c.host) {
      EXPECT_EQ(strict.value().host, *c.host) << c.url;
    }
  }
}

TEST(UrlParts, WebSchemesAreTheViewsAndTheRestTheDesktops) {
  const std::pair<const char*, bool> cases[] = {
      {"HTTPS://app.host/", true}, {"http://x", true},           {"about:blank", true},
      {"data:text/html,x", true},  {"blob:https://a/1", true},   {"file:///tmp/a", true},
      {"/relative/path", true},    {":no-scheme", true},         {"mailto:a@b.c", false},
      {"tel:+593", false},         {"zoommtg://zoom.us", false}, {"intent://x#Intent;end", false},
  };
  for (const auto& [url, web] : cases) EXPECT_EQ(isWebScheme(url), web) << url;
}

// An existing "%20" is not encoded again, so encoding a text twice gives the same as encoding it
// once. Two spaces in a row give two escapes.
TEST(UrlParts, RawSpacesAreEncodedAndNothingElse) {
  const std::pair<const char*, const char*> cases[] = {
      {"/archivos/Informe final.pdf", "/archivos/Informe%20final.pdf"},
      {"https://p.test/a  b?q=x y#z w", "https://p.test/a%20%20b?q=x%20y#z%20w"},
      {"https://p.test/ya%20escrito", "https://p.test/ya%20escrito"},
      {"https://p.test/a\tb\n", "https://p.test/a\tb\n"},
      {"https://p.test/ñandú.pdf", "https://p.test/ñandú.pdf"},
      {"", ""},
  };
  for (const auto& [given, encoded] : cases) EXPECT_EQ(encodeRawSpaces(given), encoded) << given;
  // Encoding comes before the strict reading, which would refuse a raw space.
  EXPECT_FALSE(parseUrlStrict(encodeRawSpaces("https://p.test/a\tb"))) << "other white space is still refused";
}

// The standard's own examples, plus the references pages pass to the app.
TEST(UrlParts, ReferencesResolveAgainstTheirPage) {
  const auto base = *parseUrlLenient("http://a/b/c/d;p?q");
  // The base path is "/b/c/d;p", so a relative path replaces "d;p" and is joined to "/b/c/"; the
  // ";p" is just part of that last segment. Extra ".." stop at the root: "../../../g" gives "/g".
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
  };
  for (const auto& [reference, expected] : cases)
    EXPECT_EQ(urlText(resolveReference(base, *parseUrlLenient(reference))), expected) << reference;

  const auto page = *parseUrlLenient("https://Colegio.Orvia.test:8443/sistema/md_x/pagina.php?id=4");
  const auto file = resolveReference(page, *parseUrlLenient("/archivos/123"));
  EXPECT_EQ(urlText(file), "https://Colegio.Orvia.test:8443/archivos/123");
  // The authority keeps the capitals the page was written with, which urlText shows, while the
  // host field stays lower-cased for comparing.
  EXPECT_EQ(file.host, "colegio.orvia.test");
  EXPECT_EQ(file.port, "8443");
  // A reference with its own authority takes only the scheme from the page; port 8443 must not
  // follow it to another host.
  const auto other = resolveReference(page, *parseUrlLenient("//cdn.orvia.test/x.pdf"));
  EXPECT_EQ(urlText(other), "https://cdn.orvia.test/x.pdf");
  EXPECT_EQ(other.port, "");
  EXPECT_EQ(urlText(resolveReference(page, *parseUrlLenient("../md_notificaciones/r.php"))),
            "https://Colegio.Orvia.test:8443/sistema/md_notificaciones/r.php");
}

}  // namespace
}  // namespace orvia
