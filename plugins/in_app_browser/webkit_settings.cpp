// What every tab's view is configured with, on WebKitGTK's settings.
#include "plugins/in_app_browser/webkit_browser_view.h"

namespace orvia::webkit {

// The tab configuration row by row. Rows WebKitGTK 6.0 has no setting for,
// and what stands in for them:
// - multiple windows, geolocation, the view's own error page, context menu,
//   cross-site cookies, private browsing, cache mode: not settings here but
//   the "create", "permission-request", "load-failed" handlers, WebKit's
//   default menu, the profile's cookie policy (accept always, tracking
//   prevention off) and its persistent network session with default cache;
// - built-in zoom without on-screen buttons, page zoom 1.0: WebKit's default
//   zoom level is 1.0 and it draws no zoom controls;
// - transparent background off, both scroll bars shown and unlocked:
//   WebKit's defaults;
// - safe browsing, form-data saving: WebKitGTK has neither;
// - upgrading known hosts to HTTPS: libsoup's HSTS enforcement, on in every
//   network session;
// - forced dark mode and background audio: WebKitGTK has neither, so both
//   stay off;
// - minimum logical font size 8: no such setting (minimum font size 0 is set).
void applySettings(WebKitSettings* s, const BrowserViewConfig& config) {
  webkit_settings_set_user_agent(s, config.userAgent.c_str());
  webkit_settings_set_enable_javascript(s, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(s, TRUE);
  webkit_settings_set_enable_developer_extras(s, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(s, TRUE);
  webkit_settings_set_enable_html5_local_storage(s, TRUE);
  webkit_settings_set_enable_html5_database(s, TRUE);
  webkit_settings_set_zoom_text_only(s, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
  webkit_settings_set_auto_load_images(s, TRUE);
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  webkit_settings_set_enable_fullscreen(s, TRUE);
  webkit_settings_set_print_backgrounds(s, FALSE);
  webkit_settings_set_default_font_family(s, "sans-serif");
  webkit_settings_set_serif_font_family(s, "sans-serif");
  webkit_settings_set_sans_serif_font_family(s, "sans-serif");
  webkit_settings_set_monospace_font_family(s, "monospace");
  webkit_settings_set_cursive_font_family(s, "cursive");
  webkit_settings_set_fantasy_font_family(s, "fantasy");
  webkit_settings_set_default_font_size(s, 16);
  webkit_settings_set_default_monospace_font_size(s, 16);
  webkit_settings_set_minimum_font_size(s, 0);
  webkit_settings_set_default_charset(s, "UTF-8");
}

}  // namespace orvia::webkit
