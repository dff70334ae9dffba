// URLs handed to the program on its command line, at its own start or by a
// later start that found it running: each opens in a new tab, through the
// same path as the strip's "+", once the first tab exists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/shell/screen_state.h"

namespace orvia {

// The argument as a URL to open: http or https with a host. Anything else
// (options, file names, other schemes) is not one.
std::optional<std::string> launchUrl(const std::string& argument);
// An argument that is not one, as the log shows it: an option's value left
// out, a long one cut (never inside a UTF-8 sequence), "…" where text went.
std::string shownArgument(const std::string& argument);

class LaunchUrls {
 public:
  explicit LaunchUrls(WebViewScreenState& state) : state_(state) {}

  void arrive(const std::vector<std::string>& arguments);
  // Opens what waits, once the first tab exists; called after every rebuild.
  void flush();
  std::size_t waiting() const { return waiting_.size(); }

 private:
  WebViewScreenState& state_;
  std::vector<std::string> waiting_;
};

}  // namespace orvia
