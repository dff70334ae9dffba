// A SoupServer on 127.0.0.1 for tests, on the test's own main context.
// Routes answer with a body, optionally without Content-Length, slowly, or
// not at all. With the test certificate (tests/fixtures/tls) it speaks https.
#pragma once

#include <glib.h>
#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvia::testing {

// One canned answer, looked up in LoopbackServer::routes by path and query. The defaults give a
// 200 with an empty body and a Content-Length, sent whole.
struct Route {
  int status = 200;
  std::string body;
  std::map<std::string, std::string> headers;
  bool withLength = true;     // false: no Content-Length, the end of the body is the end of the connection
  unsigned delayMs = 0;       // before the head
  unsigned chunkDelayMs = 0;  // between body pieces (sent in 4 pieces)
};

// Each request enters handle, which records it and parks a known route as a Pending; start sets
// the head once delayMs has passed, and then finish or the fourth call of piece releases the
// message. All of this runs from main context callbacks, so a test has to iterate that context
// (see runUntil) to get an answer, and the public members need no lock.
class LoopbackServer {
 public:
  // Plain http; with a certificate and key (PEM files), https.
  explicit LoopbackServer(const std::string& certificate = "", const std::string& key = "") {
    GTlsCertificate* tls = nullptr;
    if (!certificate.empty()) {
      GError* error = nullptr;
      tls = g_tls_certificate_new_from_files(certificate.c_str(), key.c_str(), &error);
      // g_error ends the process, so the code below never runs with a certificate that failed to
      // load.
      if (tls == nullptr) g_error("certificate: %s", error->message);
    }
    // A null certificate leaves the server on plain http. The server holds its own reference,
    // hence the unref that follows.
    server_ = soup_server_new("tls-certificate", tls, nullptr);
    if (tls != nullptr) g_object_unref(tls);
    // The null path makes handle the handler for every path. It receives `this` as its data, so
    // the object must stay at one address, and copying is deleted.
    soup_server_add_handler(server_, nullptr, &LoopbackServer::handle, this, nullptr);
    GError* error = nullptr;
    const auto options = static_cast<SoupServerListenOptions>(SOUP_SERVER_LISTEN_IPV4_ONLY |
                                                              (certificate.empty() ? 0 : SOUP_SERVER_LISTEN_HTTPS));
    // Port 0 lets the system choose a free port, so servers can run side by side; the number is
    // read back from the server's URIs below.
    if (!soup_server_listen_local(server_, 0, options, &error)) {
      g_error("listen: %s", error->message);
    }
    GSList* uris = soup_server_get_uris(server_);
    base_ = std::string(certificate.empty() ? "http" : "https") +
            "://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~LoopbackServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string url(const std::string& path) const { return base_ + path; }
  std::map<std::string, Route> routes;
  std::vector<std::map<std::string, std::string>> requestHeaders;  // lower-cased names, one map per request
  std::vector<std::string> paths;

 private:
  // What a delayed answer needs between timer callbacks. It holds one reference on msg, and
  // whichever of finish or piece ends the answer drops that reference and deletes the struct.
  struct Pending {
    LoopbackServer* self;
    SoupServerMessage* msg;
    Route route;
    int piece = 0;
  };

  // Records the request before looking up the route, so one answered with 404 also appears in
  // paths and requestHeaders. The two vectors grow together: the same index means the same
  // request.
  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<LoopbackServer*>(data);
    self->paths.push_back(path);
    std::map<std::string, std::string> headers;
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(msg),
        [](const char* n, const char* v, gpointer out) {
          std::string k(n);
          // With names folded to lower case, a header sent twice keeps only its last value.
          for (char& c : k) c = static_cast<char>(g_ascii_tolower(c));
          (*static_cast<std::map<std::string, std::string>*>(out))[k] = v;
        },
        &headers);
    self->requestHeaders.push_back(headers);
    std::string key = path;
    // The query belongs to the route key but not to the recorded path: a request for /a?x=1 needs
    // a route "/a?x=1" and is recorded as "/a".
    if (const char* q = g_uri_get_query(soup_server_message_get_uri(msg))) key += std::string("?") + q;
    auto it = self->routes.find(key);
    if (it == self->routes.end()) {
      soup_server_message_set_status(msg, 404, nullptr);
      return;
    }
    // The route is copied, so a test may change routes while this answer waits.
    auto* pending = new Pending{self, msg, it->second};
    g_object_ref(msg);
    // Without the pause libsoup would send the response as soon as this handler returns.
    soup_server_message_pause(msg);
    g_timeout_add(pending->route.delayMs, &LoopbackServer::start, pending);
  }

  static gboolean start(gpointer data) {
    auto* p = static_cast<Pending*>(data);
    soup_server_message_set_status(p->msg, static_cast<guint>(p->route.status), nullptr);
    SoupMessageHeaders* out = soup_server_message_get_response_headers(p->msg);
    for (const auto& [n, v] : p->route.headers) soup_message_headers_replace(out, n.c_str(), v.c_str());
    // HEAD announces the length that a GET would have and sends no body. This comes before
    // withLength is looked at, so that flag has no effect here.
    if (soup_server_message_get_method(p->msg) == std::string("HEAD")) {
      soup_message_headers_set_content_length(out, static_cast<goffset>(p->route.body.size()));
      return finish(p);
    }
    if (p->route.withLength) {
      soup_message_headers_set_content_length(out, static_cast<goffset>(p->route.body.size()));
    } else {
      soup_message_headers_set_encoding(out, SOUP_ENCODING_EOF);
    }
    if (p->route.chunkDelayMs == 0) {
      soup_message_body_append(soup_server_message_get_response_body(p->msg), SOUP_MEMORY_COPY, p->route.body.data(),
                               p->route.body.size());
      soup_message_body_complete(soup_server_message_get_response_body(p->msg));
      return finish(p);
    }
    // Lets the head go out now; the first piece follows only after chunkDelayMs.
    soup_server_message_unpause(p->msg);
    g_timeout_add(p->route.chunkDelayMs, &LoopbackServer::piece, p);
    return G_SOURCE_REMOVE;
  }

  static gboolean piece(gpointer data) {
    auto* p = static_cast<Pending*>(data);
    // Rounded up so that four pieces always cover the body: 10 bytes go as 3, 3, 3 and 1. The
    // clamp on `from` handles short bodies: 5 bytes go as 2, 2, 1 and nothing.
    const std::size_t size = (p->route.body.size() + 3) / 4;
    const std::size_t from = std::min(p->route.body.size(), size * static_cast<std::size_t>(p->piece));
    const std::size_t n = std::min(size, p->route.body.size() - from);
    SoupMessageBody* body = soup_server_message_get_response_body(p->msg);
    if (n > 0) soup_message_body_append(body, SOUP_MEMORY_COPY, p->route.body.data() + from, n);
    ++p->piece;
    if (p->piece < 4) {
      soup_server_message_unpause(p->msg);  // the writer waits after each piece
      // Keeps the same timer, so the next piece comes after another chunkDelayMs.
      return G_SOURCE_CONTINUE;
    }
    soup_message_body_complete(body);
    soup_server_message_unpause(p->msg);
    g_object_unref(p->msg);
    delete p;
    return G_SOURCE_REMOVE;
  }

  // Ends an answer whose body is already set. `p` is gone afterwards, so start returns this result
  // directly, which also removes its timer.
  static gboolean finish(Pending* p) {
    soup_server_message_unpause(p->msg);
    g_object_unref(p->msg);
    delete p;
    return G_SOURCE_REMOVE;
  }

  SoupServer* server_ = nullptr;
  std::string base_;
};

// Runs the default main context until `done` or the deadline.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  bool expired = false;
  // Besides setting the flag, this timer wakes the blocking iteration below when nothing else
  // happens.
  const guint guard = g_timeout_add(
      static_cast<guint>(limit.count()),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  // A guard that fired has already removed itself. One still waiting must go, because it points at
  // a local variable of this call.
  if (!expired) g_source_remove(guard);
  return done();
}

}  // namespace orvia::testing
