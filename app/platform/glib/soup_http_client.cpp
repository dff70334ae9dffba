/*
 * Runs one HTTP exchange for each send() on the GLib main loop and turns its callbacks into a
 * single awaited result. The request is built on a heap object that then travels as the callback
 * data: sent takes the response headers, then readNext and read alternate until the body ends, the
 * sink stops it or something fails. Timers, a forbidden redirect and an abandoned caller do not
 * end the exchange directly. They note the reason and cancel the shared cancellable, and the
 * pending callback then does the ending. finish deletes the object, so nothing may touch it
 * afterwards.
 */
#include "app/platform/glib/soup_http_client.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <string>
#include <utility>

namespace orvia {
namespace {

// Large enough that a fast loopback transfer is not dominated by callbacks,
// small enough that the body never piles up in memory.
constexpr gsize kReadSize = 256 * 1024;

// A value outside the enum also gives GET, so the result is never null.
const char* methodName(HttpRequest::Method m) {
  switch (m) {
    case HttpRequest::Method::Head:
      return "HEAD";
    case HttpRequest::Method::Post:
      return "POST";
    case HttpRequest::Method::Get:
      break;
  }
  return "GET";
}

// One exchange, from the request to the end of the body. It lives until its
// last GLib callback and resolves the awaiting task just before it goes.
struct Exchange {
  Resolver<Result<HttpResponse>> resolver;
  HttpClient::ChunkSink onChunk;
  // These pointers stay null until their step has succeeded and the destructor tests them, so an
  // exchange can be deleted halfway through its setup.
  SoupSession* session = nullptr;
  SoupMessage* message = nullptr;
  GInputStream* stream = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  // One buffer serves all reads, so the view a sink receives holds good only until the next read
  // starts.
  std::array<char, kReadSize>* buffer = new std::array<char, kReadSize>;
  HttpResponse response;
  std::optional<Millis> bodyTimeout;
  std::optional<Millis> idleTimeout;
  // GLib source ids, 0 when no timer runs. An id must not outlive its source, because the
  // destructor removes whatever is not 0.
  guint headTimer = 0;
  guint bodyTimer = 0;
  guint totalTimer = 0;
  guint idleTimer = 0;
  const char* timedOut = nullptr;  // which limit ended the exchange
  bool abandoned = false;
  bool secure = false;           // an https hop has been taken
  bool refusedRedirect = false;  // a redirect from https to http ended it

  explicit Exchange(Resolver<Result<HttpResponse>> r) : resolver(std::move(r)) {}
  ~Exchange() {
    // A timer left behind would fire with a pointer to the deleted exchange.
    for (guint* t : {&headTimer, &bodyTimer, &totalTimer, &idleTimer}) {
      if (*t != 0) g_source_remove(*t);
    }
    if (stream != nullptr) g_object_unref(stream);
    if (message != nullptr) {
      // The session may still hold the message, so dropping this reference alone would leave the
      // signal handler with a dangling pointer.
      g_signal_handlers_disconnect_by_data(message, this);
      g_object_unref(message);
    }
    if (session != nullptr) {
      soup_session_abort(session);
      g_object_unref(session);
    }
    g_object_unref(cancellable);
    delete buffer;
  }

  // Arms a one-shot timer and returns its source id. The Arm is freed by the destroy notify, which
  // GLib runs both after the timer fires and when it is removed early. A negative limit counts as
  // 0 and fires as soon as the loop gets to it.
  guint startTimer(Millis limit, const char* what) {
    struct Arm {
      Exchange* self;
      const char* what;
    };
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::max<long long>(limit.count(), 0)),
        [](gpointer data) noexcept -> gboolean {
          auto* arm = static_cast<Arm*>(data);
          Exchange* self = arm->self;
          // Returning G_SOURCE_REMOVE destroys this source, so its id is cleared here to keep it
          // from being removed a second time.
          if (std::string_view(arm->what) == "head") self->headTimer = 0;
          if (std::string_view(arm->what) == "body") self->bodyTimer = 0;
          if (std::string_view(arm->what) == "total") self->totalTimer = 0;
          if (std::string_view(arm->what) == "idle") self->idleTimer = 0;
          // The first limit to expire gives the reason; a second one firing before the cancelled
          // call returns does not replace it.
          if (self->timedOut == nullptr) self->timedOut = arm->what;
          g_cancellable_cancel(self->cancellable);
          return G_SOURCE_REMOVE;
        },
        new Arm{this, what}, [](gpointer data) { delete static_cast<Arm*>(data); });
  }

  // Bytes arrived: the idle limit counts from now.
  void restartIdleTimer() {
    if (!idleTimeout) return;
    if (idleTimer != 0) g_source_remove(idleTimer);
    idleTimer = startTimer(*idleTimeout, "idle");
  }

  // Emitted before a redirected message is sent again, its URI already the
  // new one.
  static void restarted(SoupMessage* message, gpointer data) noexcept {
    auto* self = static_cast<Exchange*>(data);
    const char* scheme = g_uri_get_scheme(soup_message_get_uri(message));
    const bool https = scheme != nullptr && g_ascii_strcasecmp(scheme, "https") == 0;
    // Once true, secure stays true. From http to https to http, the first hop sets it and the
    // second is refused; from http to http it stays false and the redirect goes on.
    if (self->secure && !https) {
      self->refusedRedirect = true;
      g_cancellable_cancel(self->cancellable);
    }
    self->secure = self->secure || https;
  }

  // The result is a parameter of its own, so a response moved into it survives the delete. Callers
  // return straight after this call.
  void finish(Result<HttpResponse> result) {
    resolver.resolve(std::move(result));
    delete this;
  }

  // Takes ownership of error, which may be null, and frees it once its text is copied.
  void fail(GError* error) {
    std::string text;
    // A cancelled call reports just a cancellation, whatever caused it, so the reasons noted
    // beforehand are tested before the GError text.
    if (refusedRedirect) {
      text = "redirección de https a http rechazada";
    } else if (timedOut != nullptr) {
      const std::string_view which(timedOut);
      text = std::string("tiempo de espera agotado (") +
             (which == "head"   ? "cabecera"
              : which == "body" ? "cuerpo"
              : which == "idle" ? "sin datos"
                                : "intercambio") +
             ")";
    } else if (abandoned) {
      text = "cancelado";
    } else {
      text = error != nullptr ? error->message : "error de conexión";
    }
    if (error != nullptr) g_error_free(error);
    finish(Error{std::move(text)});
  }

  // Completes the send: a null stream means failure, otherwise the headers are in and the body can
  // be read. Exceptions are caught here because they must not unwind through GLib's C frames.
  static void sent(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    auto* self = static_cast<Exchange*>(data);
    try {
      GError* error = nullptr;
      self->stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
      if (self->stream == nullptr) return self->fail(error);
      // The head limit is met, so its timer stops and the body limit starts counting from this
      // point. The total timer keeps running.
      if (self->headTimer != 0) {
        g_source_remove(self->headTimer);
        self->headTimer = 0;
      }
      if (self->bodyTimeout) self->bodyTimer = self->startTimer(*self->bodyTimeout, "body");
      self->restartIdleTimer();
      self->response.status = static_cast<int>(soup_message_get_status(self->message));
      soup_message_headers_foreach(
          soup_message_get_response_headers(self->message),
          [](const char* name, const char* value, gpointer out) {
            // Names are stored in lower case and repeated ones are joined: "Vary: a" followed by
            // "VARY: b" becomes "vary" with the value "a, b".
            std::string key(name);
            std::transform(key.begin(), key.end(), key.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            auto& headers = static_cast<HttpResponse*>(out)->headers;
            auto [it, fresh] = headers.emplace(key, value);
            if (!fresh) it->second += std::string(", ") + value;
          },
          &self->response);
      self->readNext();
    } catch (const std::exception& e) {
      self->finish(Error{e.what()});
    } catch (...) {
      self->finish(Error{"error de conexión"});
    }
  }

  void readNext() {
    g_input_stream_read_async(stream, buffer->data(), buffer->size(), G_PRIORITY_DEFAULT, cancellable, &Exchange::read,
                              this);
  }

  static void read(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    auto* self = static_cast<Exchange*>(data);
    try {
      GError* error = nullptr;
      const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
      if (n < 0) return self->fail(error);
      // A read can complete with data although the caller has already gone; those bytes are
      // dropped.
      if (self->abandoned) return self->fail(nullptr);
      // Zero bytes is the end of the body. A HEAD answer comes here on its first read.
      if (n == 0) return self->finish(std::move(self->response));
      self->restartIdleTimer();
      // Without a sink the body is still read to its end and discarded.
      const bool more = !self->onChunk || self->onChunk(self->response, std::string_view(self->buffer->data(),
                                                                                         static_cast<std::size_t>(n)));
      // A sink that has had enough is a success: the caller gets the status and headers as usual.
      if (!more) return self->finish(std::move(self->response));
      self->readNext();
    } catch (const std::exception& e) {
      self->finish(Error{e.what()});
    } catch (...) {
      self->finish(Error{"error al leer la respuesta"});
    }
  }
};

}  // namespace

Task<Result<HttpResponse>> SoupHttpClient::send(HttpRequest request, ChunkSink onChunk) {
  Async<Result<HttpResponse>> done;
  auto* exchange = new Exchange(done.resolver());
  exchange->onChunk = std::move(onChunk);
  exchange->bodyTimeout = request.bodyTimeout;
  exchange->idleTimeout = request.idleTimeout;

  // Null means libsoup could not parse the URL. No callback is pending yet, so the exchange is
  // deleted here and the error returned directly.
  exchange->message = soup_message_new(methodName(request.method), request.url.c_str());
  if (exchange->message == nullptr) {
    delete exchange;
    co_return Error{"URL no válida: " + request.url};
  }
  // The caller's limits are the only ones; the byte counts are the server's
  // own (no transparent decompression behind the caller's back).
  exchange->session = soup_session_new_with_options("timeout", 0u, "idle-timeout", 0u, nullptr);
  soup_session_remove_feature_by_type(exchange->session, SOUP_TYPE_CONTENT_DECODER);
  if (!trustedAuthorities_.empty()) {
    GError* error = nullptr;
    GTlsDatabase* authorities = g_tls_file_database_new(trustedAuthorities_.c_str(), &error);
    if (authorities == nullptr) {
      std::string text = error != nullptr ? error->message : trustedAuthorities_;
      g_clear_error(&error);
      delete exchange;
      co_return Error{"no se pudieron leer las autoridades de confianza: " + text};
    }
    // The session keeps its own reference to the database, so the local one is released.
    soup_session_set_tls_database(exchange->session, authorities);
    g_object_unref(authorities);
  }
  SoupMessageHeaders* headers = soup_message_get_request_headers(exchange->message);
  for (const auto& [name, value] : request.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (request.method == HttpRequest::Method::Post) {
    // g_bytes_new copies the body, and the message holds its own reference to that copy.
    GBytes* body = g_bytes_new(request.body.data(), request.body.size());
    auto type = request.headers.find("Content-Type");
    soup_message_set_request_body_from_bytes(exchange->message,
                                             type != request.headers.end() ? type->second.c_str() : nullptr, body);
    g_bytes_unref(body);
  }
  // Timers start after the last early return. The head limit covers connecting and any redirects
  // as well, up to the final headers.
  if (request.headTimeout) exchange->headTimer = exchange->startTimer(*request.headTimeout, "head");
  if (request.totalTimeout) exchange->totalTimer = exchange->startTimer(*request.totalTimeout, "total");
  exchange->restartIdleTimer();
  if (request.redirects == HttpRequest::Redirects::Return)
    soup_message_add_flags(exchange->message, SOUP_MESSAGE_NO_REDIRECT);
  // The starting scheme counts as the first hop. With Follow the signal is not connected, so no
  // redirect is refused for its scheme.
  if (request.redirects == HttpRequest::Redirects::NeverToHttp) {
    const char* scheme = g_uri_get_scheme(soup_message_get_uri(exchange->message));
    exchange->secure = scheme != nullptr && g_ascii_strcasecmp(scheme, "https") == 0;
    g_signal_connect(exchange->message, "restarted", G_CALLBACK(&Exchange::restarted), exchange);
  }
  // Cancels without deleting, because the pending GLib call still carries this pointer and its
  // callback has to run. The sink is dropped at once, as what it refers to may go with the caller.
  done.onAbandon([exchange] {
    exchange->abandoned = true;
    exchange->onChunk = nullptr;
    g_cancellable_cancel(exchange->cancellable);
  });
  soup_session_send_async(exchange->session, exchange->message, G_PRIORITY_DEFAULT, exchange->cancellable,
                          &Exchange::sent, exchange);
  co_return co_await std::move(done);
}

}  // namespace orvia
