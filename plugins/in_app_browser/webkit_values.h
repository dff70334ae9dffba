// Reading what WebKit hands over (C strings, request headers, script values)
// into the app's own types.
#pragma once

#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <string>

#include "app/platform/browser_view.h"
#include "app/platform/url.h"

namespace orvia::webkit {

// The text, or empty for null.
std::string text(const char* s);
Headers headersOf(WebKitURIRequest* request);
// A string or boolean property of a script object; empty or false otherwise.
std::string jsString(JSCValue* object, const char* property);
bool jsBool(JSCValue* object, const char* property);
// The security origin of a URI as text ("https://host:port"), or empty.
std::string originOf(const std::string& uri);

}  // namespace orvia::webkit
