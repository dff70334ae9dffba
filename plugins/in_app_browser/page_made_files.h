// Files a page makes itself (data:, blob:), which only WebKit can write: the
// app names the place and hears the end, through the events of the view that
// started the download.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <memory>
#include <string>

#include "app/platform/browser_view.h"

namespace orvia::webkit {

// The events of the view, kept alive while in use; null once the view is gone.
using EventsOfView = std::function<std::shared_ptr<const BrowserViewEvents>()>;

// Follows `download` (of `url`) to its end: the destination comes from
// `onPageMadeFileDestination` (no answer cancels it) and the end goes to
// `onPageMadeFileFinished`.
void followPageMadeFile(WebKitDownload* download, const std::string& url, EventsOfView events);

}  // namespace orvia::webkit
