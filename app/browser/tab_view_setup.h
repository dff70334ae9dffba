// What every tab's browser view is built with: the user agent and the page
// script that keeps payment pages in the tab that opened them.
#pragma once

#include <string>
#include <vector>

#include "app/platform/browser_view.h"

namespace orvia {

inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Mobile Safari/537.36 ORVIA-Vantix";

// Injected at document start into every frame, in the page's own world.
std::string paymentPageScript(const std::vector<std::string>& paymentDomains);

BrowserViewConfig tabViewConfig(const std::vector<std::string>& paymentDomains);

// The strip's caption: the title cut at 18 UTF-16 code units plus "…".
std::string tabCaption(const std::string& title);

}  // namespace orvia
