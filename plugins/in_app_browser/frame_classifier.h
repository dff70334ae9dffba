// Which frame a navigation belongs to, before its request leaves.
//
// WebKit's navigation decision does not say whether the main frame or a
// sub-frame navigates. This class gathers the evidence that is certain:
// loads the app itself starts, history steps the app asks for, redirects of
// a navigation already known as main, and hints that a script in a private
// script world reports from real clicks and form submissions. A navigation
// it cannot prove to be the main frame's stays Unknown at request time; the
// view then lets the request go and settles it at the response decision,
// where WebKit knows the frame exactly. Nothing here ever calls a sub-frame
// navigation Main on a guess.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include "app/platform/browser_view.h"
#include "app/platform/executor.h"

namespace orvia {

class FrameClassifier {
 public:
  struct Decision {
    std::string url;
    std::string method = "GET";
    bool isRedirect = false;
    bool isBackForward = false;
    // How the navigation started (the engine's own number) and whether the
    // user acted: a redirect keeps both from the navigation it continues.
    int navigationType = 0;
    bool userGesture = false;
  };
  enum class Hint { Main, Sub };

  // The app is about to load `url` in the main frame.
  void appLoadStarting(const std::string& url, Clock::time_point now);
  // The app is about to step back or forward in the main frame's history.
  void appHistoryStepStarting(Clock::time_point now);
  void addHint(const std::string& url, const std::string& method, Hint hint, Clock::time_point now);
  void withdrawHint(const std::string& url, const std::string& method);

  // Main only when certain. Sub when a real click or submission in a
  // sub-frame asked for it (still settled at the response: a page can fake
  // the click). Unknown otherwise.
  FrameKind classify(const Decision& decision, Clock::time_point now);

  // A navigation that was let go with the class it had at request time.
  // (A redirect classed Main has already moved its record.)
  void noteInFlight(const std::string& url, FrameKind kind, Clock::time_point now, int navigationType = 0,
                    bool userGesture = false);
  // A main-frame navigation was refused before its request left: nothing of
  // it is in flight, and the same URL asked for again is decided again.
  void refused(const std::string& url);
  // At the response: the class the navigation had when its request left,
  // or none when it was not seen (then the response decides alone).
  std::optional<FrameKind> takeInFlight(const std::string& url);

  // The main frame's load finished or failed: the navigations are over.
  void mainLoadEnded();

  static std::string withoutFragment(const std::string& url);

  static constexpr auto kHintLifetime = std::chrono::seconds(3);
  static constexpr auto kAppLoadLifetime = std::chrono::seconds(10);
  static constexpr auto kInFlightLifetime = std::chrono::seconds(60);

 private:
  struct Pending {
    std::string key;
    Hint hint;
    Clock::time_point at;
  };
  struct InFlight {
    std::string url;
    FrameKind kind;
    Clock::time_point at;
    int navigationType = 0;
    bool userGesture = false;
  };
  void expire(Clock::time_point now);
  static std::string key(const std::string& url, const std::string& method);

  std::deque<Pending> appLoads_;
  std::optional<Clock::time_point> appHistoryStep_;
  std::deque<Pending> hints_;
  std::deque<InFlight> inFlight_;
};

}  // namespace orvia
