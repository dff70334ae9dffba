// File downloads on loopback with the real HTTP client and the private
// temporary folder: the probe and the GET carry the app's headers, the body
// arrives in pieces, and a connection that drops mid-body leaves nothing.
// The save dialog, snacks and progress dialogs are recording stand-ins.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app/downloads/downloads.h"
#include "app/platform/glib/glib_executor.h"
#include "app/platform/glib/soup_http_client.h"
#include "app/platform/testing/fakes.h"
#include "app/platform/testing/loopback_server.h"
#include "app/platform/xdg_folders.h"
#include "app/platform/testing/files.h"

namespace orvia {
namespace {

using testing::readFile;

using testing::runUntil;

// A server that announces a body, sends part of it and hangs up: what
// libsoup's own server will not do.
class CuttingServer {
 public:
  // The socket is already listening when the thread starts, so a client may connect as soon as the
  // constructor returns; the kernel queues the connection until accept takes it.
  explicit CuttingServer(std::string head, std::string part) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and the kernel picks a free one at bind; getsockname then reads
    // back which. Tests running side by side do not collide over a fixed port.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
    ::listen(fd_, 1);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Serves exactly one connection and ends. A second request to the same server would get no
    // answer.
    thread_ = std::thread([this, head = std::move(head), part = std::move(part)] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string request;
      char buf[1024];
      // A request may arrive in several pieces, so it is read until the blank line that ends its
      // headers, or until the client closes or fails.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      // Sent with MSG_NOSIGNAL below, so a client that has already gone gives an error here and
      // not a SIGPIPE that would end the whole test program.
      const std::string out = head + part;
      (void)::send(c, out.data(), out.size(), MSG_NOSIGNAL);
      ::shutdown(c, SHUT_RDWR);
      ::close(c);
    });
  }
  // The order matters. The shutdown wakes an accept that no client ever reached, without which the
  // join would wait forever; the descriptor is closed only after the thread can no longer use it.
  ~CuttingServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Real client, folders and executor, with fakes for what a user would see or touch. Tests set the
// routes and the dialog's answer first, start a download, then run the loop until a snack appears.
class DownloadsEndToEnd : public ::testing::Test {
 public:
  void SetUp() override {
    // An array and not a literal, since mkdtemp writes the final name into it.
    char pattern[] = "/tmp/orvia-downloads-e2e-XXXXXX";
    home = mkdtemp(pattern);
    // Moves the cache, and the temporary folder with it, into the scratch folder, so that checks
    // for an empty folder see only this test's files.
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    std::filesystem::create_directory(home / "elegida");
    cookies.cookies = {{"ORVIASESSID", "demo-sesion-5119"}};
    services.http = &http;
    services.cookies = &cookies;
    services.folders = &folders;
    services.fileDialogs = &dialogs;
    services.snacks = &snacks;
    services.progressDialogs = &progress;
    // Of the three hooks only the second records something, the number of reloads; the other two
    // simply answer true.
    downloads = std::make_unique<Downloads>(
        executor, services,
        Downloads::ScreenHooks{[] { return true; }, [this] { ++reloads; }, []() -> Result<bool> { return true; }});
  }
  void TearDown() override {
    // Released before the folder is removed and while the services and the executor it was given
    // still exist.
    downloads.reset();
    unsetenv("XDG_CACHE_HOME");
    std::filesystem::remove_all(home);
  }

  std::filesystem::path temporaryFolder() { return folders.temporaryFolder().value(); }

  GlibExecutor executor;
  SoupHttpClient http;
  XdgFolders folders;
  testing::FakeCookieStore cookies;
  testing::FakeFileDialogs dialogs;
  testing::FakeSnackBar snacks;
  testing::FakeProgressDialogs progress;
  PlatformServices services;
  std::filesystem::path home;
  int reloads = 0;
  std::unique_ptr<Downloads> downloads;
  // Declared after the executor it refers to, and so destroyed before it.
  TaskScope scope{executor};
};

TEST_F(DownloadsEndToEnd, AGeneratorIsProbedWithTheSessionFetchedInPiecesAndSaved) {
  testing::LoopbackServer server;
  // 9 + 307200 + 7 = 307216 bytes, large enough to reach the client in more than one piece.
  const std::string body = "%PDF-1.4\n" + std::string(300 * 1024, 'n') + "\n%%EOF\n";
  const std::string path = "/sistema/md_reportes/boletin_download.php";
  server.routes[path] = {200,
                         body,
                         {{"Content-Type", "application/pdf"},
                          {"Content-Disposition", "attachment; filename*=UTF-8''Bolet%C3%ADn%208A.pdf"}},
                         true,
                         0,
                         20};
  const std::string url = server.url(path);

  // The outer optional says whether the probe has ended, the inner one whether it found a type.
  // With a single level, "no type" would look the same as "still running".
  std::optional<std::optional<std::string>> kind;
  // The lambda captures nothing and takes its values as parameters: a coroutine keeps its
  // parameters in its frame, whereas captures would die with the temporary lambda at the end of
  // this statement.
  scope.spawn(
      [](Downloads& d, std::string u, std::optional<std::optional<std::string>>& out) -> Task<void> {
        out = co_await d._obtenerContentType(std::move(u));
      }(*downloads, url, kind),
      "probe");
  ASSERT_TRUE(runUntil([&] { return kind.has_value(); }));
  EXPECT_EQ(*kind, "application/pdf");

  dialogs.answer = std::optional<std::filesystem::path>(home / "elegida" / "boletin.pdf");
  downloads->_descargarArchivo(url, *kind);
  // The first snack is the sign that the download has ended, well or badly; the checks below rely
  // on that.
  ASSERT_TRUE(runUntil([&] { return !snacks.shown.empty(); }));

  // The HEAD is the probe above and the GET the download. The type is passed on, so a third
  // request would mean it was probed again.
  ASSERT_EQ(server.requestHeaders.size(), 2u) << "one HEAD, one GET";
  for (const auto& headers : server.requestHeaders) {
    EXPECT_EQ(headers.at("user-agent"), "ORVIA-Vantix");
    EXPECT_EQ(headers.at("cookie"), "ORVIASESSID=demo-sesion-5119");
  }
  EXPECT_EQ(snacks.shown[0].text, "Guardado: boletin.pdf");
  ASSERT_EQ(dialogs.calls.size(), 1u);
  // The name comes from Content-Disposition, where %C3%AD is the UTF-8 form of "í" and %20 a
  // space. The temporary copy keeps this name, while the saved copy takes the one chosen in the
  // dialog.
  EXPECT_EQ(dialogs.calls[0].suggestedName, "Boletín 8A.pdf");
  EXPECT_EQ(readFile(temporaryFolder() / "Boletín 8A.pdf"), body);
  EXPECT_EQ(readFile(home / "elegida" / "boletin.pdf"), body);
  ASSERT_EQ(progress.opened.size(), 1u);
  EXPECT_GE(progress.opened[0]->progress.size(), 2u) << "the body arrived in pieces";
  // Each report pairs the bytes received with the expected total, so the last one reads 307216 of
  // 307216.
  EXPECT_EQ(progress.opened[0]->progress.back(),
            (std::pair<std::int64_t, std::optional<std::int64_t>>(body.size(), body.size())));
  EXPECT_EQ(reloads, 1);
}

TEST_F(DownloadsEndToEnd, AConnectionCutMidBodyLeavesNoFile) {
  // Announces 100000 bytes and sends 40000. The announced length is what lets the client tell a
  // cut from a normal end of the body.
  CuttingServer server("HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nContent-Length: 100000\r\n\r\n",
                       std::string(40000, 'x'));
  // The kind is passed in and no probe is run first, which suits a server that answers a single
  // connection.
  downloads->_descargarArchivo(server.url("/archivos/informe.pdf"), "descargable");
  ASSERT_TRUE(runUntil([&] { return !snacks.shown.empty(); }));
  EXPECT_TRUE(snacks.shown[0].text.starts_with("❌ Error al descargar: ")) << snacks.shown[0].text;
  EXPECT_EQ(snacks.shown[0].color, SnackColor::Red);
  EXPECT_TRUE(std::filesystem::is_empty(temporaryFolder()));
  // The user is asked for a place only once the whole body is there, so a cut download opens no
  // dialog and reloads nothing.
  EXPECT_TRUE(dialogs.calls.empty());
  EXPECT_EQ(reloads, 0);
}

TEST_F(DownloadsEndToEnd, ABadStatusReadsAsAnException) {
  testing::LoopbackServer server;
  // The error page has a body of its own, which must not end up as a file under the requested
  // name.
  server.routes["/archivos/no_existe.pdf"] = {404, "<html>no</html>", {{"Content-Type", "text/html"}}, true, 0, 0};
  downloads->_descargarArchivo(server.url("/archivos/no_existe.pdf"), "descargable");
  ASSERT_TRUE(runUntil([&] { return !snacks.shown.empty(); }));
  EXPECT_EQ(snacks.shown[0].text, "❌ Error al descargar: Exception: HTTP 404");
  EXPECT_TRUE(std::filesystem::is_empty(temporaryFolder()));
}

// Cookies belong to a host, not to a port: the second server, reached as
// "localhost", is another host to the cookie store though it is the same
// loopback address.
std::string onLocalhost(std::string url) { return url.replace(url.find("127.0.0.1"), 9, "localhost"); }

TEST_F(DownloadsEndToEnd, ARedirectToAnotherHostCarriesNoneOfTheFirstHostsCookies) {
  testing::LoopbackServer platform;
  testing::LoopbackServer elsewhere;
  // Each entry holds a host, a name with its value, and whether the cookie is restricted to https.
  // Here it is not, since both servers speak plain http.
  cookies.jar = {{"127.0.0.1", {"ORVIASESSID", "demo-sesion-5119"}, false}};
  // The chain goes from the platform to the other host and back to the platform, so the cookie has
  // to be dropped on the second hop and given again on the third.
  platform.routes["/reportes/notas.php"] = {302, "movido", {{"Location", onLocalhost(elsewhere.url("/f/notas"))}}};
  elsewhere.routes["/f/notas"] = {302, "movido", {{"Location", platform.url("/archivos/notas.pdf")}}};
  platform.routes["/archivos/notas.pdf"] = {200, "%PDF-1.4 notas", {{"Content-Type", "application/pdf"}}};
  dialogs.answer = std::optional<std::filesystem::path>(home / "elegida" / "notas.pdf");

  downloads->_descargarArchivo(platform.url("/reportes/notas.php"), "application/pdf");
  ASSERT_TRUE(runUntil([&] { return !snacks.shown.empty(); }));

  EXPECT_EQ(snacks.shown[0].text, "Guardado: notas.pdf");
  EXPECT_EQ(readFile(home / "elegida" / "notas.pdf"), "%PDF-1.4 notas");
  ASSERT_EQ(elsewhere.requestHeaders.size(), 1u);
  // Uses count and not at, because at would throw for the missing header that is expected here.
  EXPECT_EQ(elsewhere.requestHeaders[0].count("cookie"), 0u) << "the platform's session left its host";
  ASSERT_EQ(platform.requestHeaders.size(), 2u);
  for (const auto& headers : platform.requestHeaders) EXPECT_EQ(headers.at("cookie"), "ORVIASESSID=demo-sesion-5119");
}

// The TLS case in a suite of its own, as the client's own TLS tests.
class DownloadsOverHttpsEndToEnd : public DownloadsEndToEnd {};

TEST_F(DownloadsOverHttpsEndToEnd, AHopFromHttpsToHttpCarriesOnlyWhatTheStoreGivesForHttp) {
  const std::string tls = std::string(ORVIA_TEST_FIXTURES) + "/tls/";
  testing::LoopbackServer secure(tls + "loopback-cert.pem", tls + "loopback-key.pem");
  testing::LoopbackServer plain;
  // Given the loopback certificate to trust; the fixture's own client is built without it.
  SoupHttpClient trusting(tls + "loopback-cert.pem");
  services.http = &trusting;
  // Built anew after the client is swapped, replacing the one SetUp made with the ordinary client.
  downloads = std::make_unique<Downloads>(
      executor, services, Downloads::ScreenHooks{[] { return true; }, [] {}, []() -> Result<bool> { return true; }});
  // One cookie for https only and one for both, on the same host: the first hop must carry both
  // and the second just "tema".
  cookies.jar = {{"127.0.0.1", {"ORVIASESSID", "demo-sesion-5119"}, true}, {"127.0.0.1", {"tema", "claro"}, false}};
  secure.routes["/reportes/notas.php"] = {302, "", {{"Location", plain.url("/archivos/notas.pdf")}}};
  plain.routes["/archivos/notas.pdf"] = {200, "%PDF-1.4 notas", {{"Content-Type", "application/pdf"}}};
  dialogs.answer = std::optional<std::filesystem::path>(home / "elegida" / "notas.pdf");

  downloads->_descargarArchivo(secure.url("/reportes/notas.php"), "application/pdf");
  ASSERT_TRUE(runUntil([&] { return !snacks.shown.empty(); }));

  EXPECT_EQ(snacks.shown[0].text, "Guardado: notas.pdf");
  // The store is asked once per hop, with that hop's own address and in order. Copying the first
  // Cookie header along the chain would leave a single question here.
  EXPECT_EQ(cookies.asked,
            (std::vector<std::string>{secure.url("/reportes/notas.php"), plain.url("/archivos/notas.pdf")}));
  ASSERT_EQ(secure.requestHeaders.size(), 1u);
  EXPECT_EQ(secure.requestHeaders[0].at("cookie"), "ORVIASESSID=demo-sesion-5119; tema=claro");
  ASSERT_EQ(plain.requestHeaders.size(), 1u);
  EXPECT_EQ(plain.requestHeaders[0].at("cookie"), "tema=claro") << "the Secure session cookie went out in the clear";
}

}  // namespace
}  // namespace orvia
