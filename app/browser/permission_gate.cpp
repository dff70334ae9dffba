/*
 * Settles, host by host, whether a page gets the device or system permission it asks for. A
 * request passes the checks in order: a usable web origin, the trusted hosts, the remembered
 * answers, then the user. The first request for a host opens the question and stores the outcome;
 * later ones join its Asking record and are resolved with the same answer. Both maps are keyed by
 * the lower-cased host, so scheme and port make no difference.
 */
#include "app/browser/permission_gate.h"

#include <exception>
#include <utility>

#include "app/platform/url.h"
#include "app/platform/log.h"
#include "app/platform/text.h"

namespace orvia {

struct PermissionGate::Asking {
  std::vector<Resolver<bool>> waiting;
};

PermissionGate::PermissionGate(Dependencies deps) : deps_(std::move(deps)) {}

std::string PermissionGate::describe(const std::string& resource) {
  if (resource == "camera") return "la cámara";
  if (resource == "microphone") return "el micrófono";
  if (resource == "display") return "la pantalla";
  if (resource == "geolocation") return "tu ubicación";
  if (resource == "clipboard") return "el portapapeles";
  if (resource == "notifications") return "las notificaciones";
  return "un permiso del sistema";
}

Task<bool> PermissionGate::decide(PermissionRequest request) {
  const auto parts = parseUrlLenient(request.origin);
  const std::string scheme = parts ? asciiLower(parts->scheme) : std::string();
  // An opaque origin ("null": a sandboxed or data: page) names no host to
  // ask about: it gets nothing.
  if (!parts || parts->host.empty() || (scheme != "https" && scheme != "http")) {
    debugLog("🚫 Permiso denegado a un origen sin host: " + request.origin);
    co_return false;
  }
  const std::string host = asciiLower(parts->host);
  if (deps_.isTrustedHost && deps_.isTrustedHost(host)) co_return true;
  // The resource plays no part in the lookup: a yes given for the camera also answers a later
  // request for the screen.
  if (const auto it = answered_.find(host); it != answered_.end()) co_return it->second;
  if (deps_.prompt == nullptr) co_return false;

  if (const auto it = asking_.find(host); it != asking_.end()) {
    Async<bool> answer;
    it->second->waiting.push_back(answer.resolver());
    co_return co_await std::move(answer);
  }
  auto asking = std::make_shared<Asking>();
  asking_[host] = asking;
  // The page that asked may go (its tab closed) while its question is open:
  // the question goes with it, those waiting get a no, and the host is
  // asked again next time.
  struct Abandoned {
    PermissionGate& gate;
    std::shared_ptr<bool> gateAlive;
    std::string host;
    std::shared_ptr<Asking> asking;
    bool answered = false;
    ~Abandoned() {
      if (answered) return;
      for (auto& w : asking->waiting) w.resolve(false);
      // This frame shares the flag, so it can still be read after the gate is gone, before the
      // reference is touched.
      if (*gateAlive) gate.asking_.erase(host);
    }
  } abandoned{*this, alive_, host, asking};
  std::vector<std::string> what;
  for (const auto& r : request.resources) what.push_back(describe(r));
  // A prompt that throws leaves this value in place, so the failure is remembered as a no.
  PermissionAnswer answer = PermissionAnswer::Dismissed;
  try {
    answer = co_await deps_.prompt->ask(host, std::move(what));
  } catch (const std::exception& e) {
    debugLog(std::string("Permission prompt failed: ") + e.what());
  }
  abandoned.answered = true;
  const bool grant = answer == PermissionAnswer::Allow;
  // Stored and removed before the waiters are resolved, so a request made by one of them finds the
  // answer, not a finished question. The local pointer keeps the list alive after the erase.
  answered_[host] = grant;
  asking_.erase(host);
  debugLog(std::string(grant ? "✅ Permiso concedido a " : "🚫 Permiso denegado a ") + host);
  for (auto& w : asking->waiting) w.resolve(grant);
  co_return grant;
}

}  // namespace orvia
