/*
 * Turns WebKit's strings, headers and script values into the app's types. Null input or a property
 * of the wrong type gives an empty result or false, so callers need no checks of their own.
 * Objects and strings that WebKit hands over are released before each function returns.
 */
#include "plugins/in_app_browser/webkit_values.h"

namespace orvia::webkit {

std::string text(const char* s) { return s != nullptr ? s : ""; }

// A header name that occurs twice keeps its last value, since each assignment overwrites the one
// before.
Headers headersOf(WebKitURIRequest* request) {
  Headers out;
  SoupMessageHeaders* headers = request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr;
  if (headers == nullptr) return out;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) out[name] = value;
  return out;
}

// Nothing is converted: a property holding the number 5 gives an empty string, not "5".
std::string jsString(JSCValue* object, const char* property) {
  if (object == nullptr || !jsc_value_is_object(object)) return {};
  JSCValue* v = jsc_value_object_get_property(object, property);
  std::string out;
  if (v != nullptr && jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    out = text(s);
    g_free(s);
  }
  if (v != nullptr) g_object_unref(v);
  return out;
}

// JavaScript truthiness doesn't count: 1 or "true" gives false.
bool jsBool(JSCValue* object, const char* property) {
  if (object == nullptr || !jsc_value_is_object(object)) return false;
  JSCValue* v = jsc_value_object_get_property(object, property);
  const bool out = v != nullptr && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
  if (v != nullptr) g_object_unref(v);
  return out;
}

// Schemes WebKit loads itself. Any other (mailto:, tel:, zoommtg:, ...)
// never reaches a response decision, so it is decided at request time.

std::string originOf(const std::string& uri) {
  if (uri.empty()) return {};
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri.c_str());
  if (origin == nullptr) return {};
  char* text = webkit_security_origin_to_string(origin);
  std::string out = text != nullptr ? text : "";
  g_free(text);
  webkit_security_origin_unref(origin);
  return out;
}

}  // namespace orvia::webkit
