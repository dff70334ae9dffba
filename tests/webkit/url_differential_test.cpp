// The app's URL reader against WebKit's own (`new URL()` in a view), on URLs
// that readers are known to split differently. Wherever the app decides
// something from a URL's host, WebKit must find the same scheme, host and
// port: a URL the app takes as the platform's, or one it would request.
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/url_classifiers.h"
#include "app/platform/url.h"
#include "tests/webkit/webkit_test_support.h"

namespace orvia::webkit_tests {
namespace {

const char* const kCorpus[] = {
    // Backslashes and userinfo.
    "https://app.orviaaula.com\\@evil.example/x.pdf",
    "https://evil.example\\@app.orviaaula.com/x.pdf",
    "https://app.orviaaula.com\\evil.example/",
    "https://user:pw@app.orviaaula.com/x",
    "https://app.orviaaula.com@evil.example/x",
    "https://app.orviaaula.com:pw@evil.example/x",
    "https://a@b@app.orviaaula.com/x",
    "https://evil.example%40app.orviaaula.com/",
    "https://app.orviaaula.com#@evil.example/",
    "https://app.orviaaula.com?@evil.example/",
    "https://evil.example#.app.orviaaula.com/",
    "https://evil.example/.app.orviaaula.com",
    // Escapes and dots in the host.
    "https://app%2Eorviaaula.com/",
    "https://app.orviaaula%2ecom/",
    "https://%61pp.orviaaula.com/",
    "https://app.orviaaula.com./x",
    "https://app..orviaaula.com/x",
    "https://.app.orviaaula.com/x",
    "https://evil.example;.app.orviaaula.com/",
    // Internationalised and look-alike hosts.
    "https://\xc3\xa1pp.orviaaula.com/",
    "https://\xef\xbd\x81pp.orviaaula.com/",
    ("https://app\xe3\x80\x82orviaaula\xe3\x80\x82"
     "com/"),
    "https://xn--pp-8ka.orviaaula.com/",
    "https://app.orviaaula.com.evil.example/",
    // Numbers for hosts.
    "http://127.0.0.1:8080/x",
    "http://0x7f.1/x",
    "http://2130706433/x",
    "http://127.000.0.1/x",
    "http://0177.0.0.1/x",
    "http://[::1]:8080/x",
    "http://[::ffff:127.0.0.1]/x",
    "http://[0:0:0:0:0:0:0:1]/x",
    "http://[::FFFF:7f00:1]/x",
    "http://[2001:db8:0:0:1::1]/x",
    "http://[2001:db8::1:0:0:1]/x",
    // Ports.
    "https://app.orviaaula.com:443/x",
    "https://app.orviaaula.com:0443/x",
    "http://app.orviaaula.com:80/x",
    "https://app.orviaaula.com:8443/x",
    "https://app.orviaaula.com:65536/x",
    "https://app.orviaaula.com:/x",
    // White space and control characters inside.
    "https://app.orviaaula.com/Informe final.pdf",
    "https://app.orvia\taula.com/",
    "https://app.orviaaula.com\n.evil.example/",
    "https://evil\t.app.orviaaula.com/",
    " https://app.orviaaula.com/ ",
    "https://app.orviaaula.com\t@evil.example/",
    // Upper case and empty parts.
    "HTTPS://APP.ORVIAAULA.COM/X",
    "HtTp://App.OrviaAula.Com:8080/",
    "https:///app.orviaaula.com/",
    "https:app.orviaaula.com/",
    "https://",
    "//app.orviaaula.com/x",
    "mailto:app@orviaaula.com",
    "zoommtg://zoom.us/join?confno=1",
};

bool platformHost(const std::string& host) { return hostIsOrUnder(host, "orviaaula.com"); }

// The port as `new URL()` gives it: none for the scheme's default.
std::string normalPort(const std::string& scheme, const std::string& digits) {
  if (digits.empty()) return "";
  const auto start = digits.find_first_not_of('0');
  const std::string port = start == std::string::npos ? "0" : digits.substr(start);
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) return "";
  return port;
}

struct WebKitReading {
  bool ok = false;
  std::string protocol, hostname, port;
};

std::vector<WebKitReading> readInWebKit(const std::vector<std::string>& urls) {
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
  bool loaded = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer done) noexcept {
                     if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                   }),
                   &loaded);
  webkit_web_view_load_html(view, "<!doctype html><title>x</title>", "about:blank");
  EXPECT_TRUE(runUntil([&] { return loaded; }));
  const std::string script =
      "JSON.stringify(" + nlohmann::json(urls).dump(-1, ' ', true) +
      ".map(u => { try { const x = new URL(u); return {ok: true, protocol: x.protocol, hostname: x.hostname, "
      "port: x.port}; } catch (e) { return {ok: false}; } }))";
  struct Answer {
    bool done = false;
    std::string text;
  } answer;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        auto* a = static_cast<Answer*>(data);
        GError* error = nullptr;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
          gchar* text = jsc_value_to_string(value);
          a->text = text != nullptr ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        g_clear_error(&error);
        a->done = true;
      },
      &answer);
  EXPECT_TRUE(runUntil([&] { return answer.done; }));
  g_object_unref(view);
  std::vector<WebKitReading> out;
  for (const auto& item : nlohmann::json::parse(answer.text.empty() ? "[]" : answer.text)) {
    WebKitReading r;
    r.ok = item.at("ok").get<bool>();
    if (r.ok) {
      r.protocol = item.at("protocol").get<std::string>();
      r.hostname = item.at("hostname").get<std::string>();
      r.port = item.at("port").get<std::string>();
    }
    out.push_back(std::move(r));
  }
  return out;
}

TEST(UrlDifferentialTest, WhereTheAppDecidesFromAHostWebKitFindsTheSameOne) {
  const std::vector<std::string> urls(std::begin(kCorpus), std::end(kCorpus));
  const auto webkit = readInWebKit(urls);
  ASSERT_EQ(webkit.size(), urls.size());
  int decided = 0;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const std::string& url = urls[i];
    const WebKitReading& w = webkit[i];
    // A host the app takes for the platform's (the allow-list, the bridge,
    // the token) must be the host WebKit goes to.
    if (const auto host = urlHost(url); host && platformHost(*host)) {
      ++decided;
      // A URL WebKit cannot read goes nowhere in a view.
      if (!w.ok) continue;
      const auto parts = parseUrlLenient(url);
      // WebKit writes a non-ASCII host in punycode: the same host, and the
      // platform's whenever the app takes it for the platform's.
      const bool ascii = std::all_of(host->begin(), host->end(), [](char c) { return (c & 0x80) == 0; });
      if (ascii) {
        EXPECT_EQ(w.hostname, *host) << url;
      } else {
        EXPECT_TRUE(platformHost(w.hostname)) << url << " -> " << w.hostname;
      }
      EXPECT_EQ(w.protocol, asciiLower(parts->scheme) + ":") << url;
      EXPECT_EQ(w.port, normalPort(asciiLower(parts->scheme), parts->port)) << url;
    }
    // A URL the app would request itself goes to the host WebKit's cookie
    // lookup reads.
    if (const auto strict = parseUrlStrict(url);
        strict && !strict.value().scheme.empty() && !strict.value().host.empty()) {
      ++decided;
      const UrlParts& parts = strict.value();
      ASSERT_TRUE(w.ok) << url;
      EXPECT_EQ(w.hostname, parts.host) << url;
      EXPECT_EQ(w.protocol, asciiLower(parts.scheme) + ":") << url;
      EXPECT_EQ(w.port, normalPort(asciiLower(parts.scheme), parts.port)) << url;
    }
  }
  EXPECT_GT(decided, 10) << "the corpus must reach the decisions it is there for";
}

}  // namespace
}  // namespace orvia::webkit_tests
