#include "plugins/in_app_browser/frame_classifier.h"

#include <algorithm>
#include <cctype>

namespace orvia {

std::string FrameClassifier::withoutFragment(const std::string& url) {
  std::string out = url.substr(0, url.find('#'));
  // As WebKit serialises it: scheme and host in lower case, and "/" as the
  // path of an authority URL that has none.
  const auto colon = out.find("://");
  if (colon == std::string::npos) return out;
  const auto hostStart = colon + 3;
  auto hostEnd = out.find_first_of("/?", hostStart);
  std::transform(out.begin(), out.begin() + static_cast<long>(std::min(hostEnd, out.size())), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (hostEnd == std::string::npos) {
    out += '/';
  } else if (out[hostEnd] == '?') {
    out.insert(hostEnd, "/");
  }
  return out;
}

std::string FrameClassifier::key(const std::string& url, const std::string& method) {
  std::string m = method.empty() ? "GET" : method;
  std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return std::toupper(c); });
  return m + " " + withoutFragment(url);
}

void FrameClassifier::expire(Clock::time_point now) {
  auto old = [&](auto lifetime) { return [&, lifetime](const auto& e) { return now - e.at > lifetime; }; };
  std::erase_if(appLoads_, old(kAppLoadLifetime));
  std::erase_if(hints_, old(kHintLifetime));
  std::erase_if(inFlight_, old(kInFlightLifetime));
  if (appHistoryStep_ && now - *appHistoryStep_ > kAppLoadLifetime) appHistoryStep_.reset();
}

void FrameClassifier::appLoadStarting(const std::string& url, Clock::time_point now) {
  expire(now);
  appLoads_.push_back({key(url, "GET"), Hint::Main, now});
}

void FrameClassifier::appHistoryStepStarting(Clock::time_point now) { appHistoryStep_ = now; }

void FrameClassifier::addHint(const std::string& url, const std::string& method, Hint hint, Clock::time_point now) {
  expire(now);
  hints_.push_back({key(url, method), hint, now});
}

void FrameClassifier::withdrawHint(const std::string& url, const std::string& method) {
  const std::string k = key(url, method);
  const auto it = std::find_if(hints_.rbegin(), hints_.rend(), [&](const Pending& p) { return p.key == k; });
  if (it != hints_.rend()) hints_.erase(std::next(it).base());
}

FrameKind FrameClassifier::classify(const Decision& d, Clock::time_point now) {
  expire(now);
  const std::string k = key(d.url, d.method);

  if (d.isRedirect) {
    // A redirect continues a navigation in flight that started the same way
    // (the engine keeps its type and gesture). It is the main frame's when
    // every such navigation is; the record then follows the new URL. A
    // frame's load that could be the one redirected leaves it unknown.
    InFlight* main = nullptr;
    for (auto& f : inFlight_) {
      if (f.navigationType != d.navigationType || f.userGesture != d.userGesture) continue;
      if (f.kind != FrameKind::Main) return FrameKind::Unknown;
      if (main == nullptr) main = &f;
    }
    if (main == nullptr) return FrameKind::Unknown;
    main->url = withoutFragment(d.url);
    return FrameKind::Main;
  }
  if (d.isBackForward && appHistoryStep_) {
    appHistoryStep_.reset();
    return FrameKind::Main;
  }
  if (auto it = std::find_if(appLoads_.begin(), appLoads_.end(), [&](const Pending& p) { return p.key == k; });
      it != appLoads_.end()) {
    appLoads_.erase(it);
    return FrameKind::Main;
  }
  // Hints for the same URL from different frames are ambiguous.
  bool main = false;
  bool sub = false;
  for (const auto& h : hints_) {
    if (h.key != k) continue;
    (h.hint == Hint::Main ? main : sub) = true;
  }
  if (main || sub) {
    const Hint use = sub ? Hint::Sub : Hint::Main;
    const auto it =
        std::find_if(hints_.begin(), hints_.end(), [&](const Pending& p) { return p.key == k && p.hint == use; });
    hints_.erase(it);
    if (main && sub) return FrameKind::Unknown;
    return main ? FrameKind::Main : FrameKind::Sub;
  }
  return FrameKind::Unknown;
}

void FrameClassifier::noteInFlight(const std::string& url, FrameKind kind, Clock::time_point now, int navigationType,
                                   bool userGesture) {
  expire(now);
  // about: documents get no response decision; they would only linger.
  if (url.starts_with("about:")) return;
  inFlight_.push_back({withoutFragment(url), kind, now, navigationType, userGesture});
}

void FrameClassifier::refused(const std::string& url) {
  const std::string u = withoutFragment(url);
  std::erase_if(inFlight_, [&](const InFlight& f) { return f.kind == FrameKind::Main && f.url == u; });
}

std::optional<FrameKind> FrameClassifier::takeInFlight(const std::string& url) {
  // The newest record of the URL: an older one may be left from a load that
  // never got an answer.
  const std::string u = withoutFragment(url);
  const auto it = std::find_if(inFlight_.rbegin(), inFlight_.rend(), [&](const InFlight& f) { return f.url == u; });
  if (it == inFlight_.rend()) return std::nullopt;
  const FrameKind kind = it->kind;
  inFlight_.erase(std::next(it).base());
  return kind;
}

}  // namespace orvia

namespace orvia {

void FrameClassifier::mainLoadEnded() {
  // The page is done; a main-frame navigation that never got a response
  // (a history step from the page cache, a cancelled load) is over too. A
  // frame's load may go on after its page has finished: its record stays
  // until its answer or its time, so that no redirect of it passes for the
  // main frame's.
  std::erase_if(inFlight_, [](const InFlight& f) { return f.kind == FrameKind::Main; });
}

}  // namespace orvia
