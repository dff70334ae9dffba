// One running client per session: the first start owns the application id
// on the session bus; a later start hands its command line to it and ends
// with the answer as its exit code, so the profile and the preferences are
// never opened by two processes of one session. Without a session bus every
// start runs on its own, as before.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

namespace orvia::host {

// Also the name of the desktop entry, the icons and the AppStream metadata.
inline constexpr const char* kApplicationId = "com.orviaaula.aulavirtual";

class SingleInstance {
 public:
  // What a later start brings: its arguments without the program path, and
  // the token that lets this window take the focus for it (may be empty).
  struct LaterStart {
    std::vector<std::string> arguments;
    std::string activationToken;
  };

  explicit SingleInstance(const char* applicationId = kApplicationId);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when another process owns the id: forward() then, and end.
  bool isRemote() const { return remote_; }
  // Hands the whole command line to the running process; its answer.
  int forward(int argc, char** argv);
  // In the first start: each later start, from the loop.
  void onLaterStart(std::function<void(const LaterStart&)> handler) { handler_ = std::move(handler); }

 private:
  static int onCommandLine(GApplication*, GApplicationCommandLine* commandLine, gpointer self) noexcept;
  static void onActivate(GApplication*, gpointer self) noexcept;

  GApplication* application_ = nullptr;
  bool remote_ = false;
  std::function<void(const LaterStart&)> handler_;
};

}  // namespace orvia::host
