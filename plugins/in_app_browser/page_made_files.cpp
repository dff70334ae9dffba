/*
 * Steers a WebKit download through three signals that share one state object. "decide-destination"
 * asks the view's events for a path and sets it, or cancels the download; "failed" only notes the
 * message; "finished" reports path and message together. The download owns the state, and the
 * handlers use it through a plain pointer. The view's events are fetched anew when needed, so a
 * view that closes midway simply stops being asked or told.
 */
#include "plugins/in_app_browser/page_made_files.h"

#include <optional>
#include <utility>

#include "app/platform/glib/callback_guard.h"
#include "plugins/in_app_browser/webkit_values.h"

namespace orvia::webkit {

namespace {
// What one WebKit download of a page-made file needs in its signals; freed with the download.
struct PageMadeFileState {
  EventsOfView events;
  // Stays empty until the app has named a place, which is how "finished" knows whether there is a
  // file to report.
  std::string path;
  // Without a value, the download ended without a failure.
  std::optional<std::string> error;
};
}  // namespace

void followPageMadeFile(WebKitDownload* download, const std::string& url, EventsOfView events) {
  auto* state = new PageMadeFileState{std::move(events), {}, {}};
  // Passes ownership to the download: the state is deleted when the download is finalized, so the
  // handlers below must not free it.
  g_object_set_data_full(G_OBJECT(download), "orvia-page-made-file", state,
                         [](gpointer p) { delete static_cast<PageMadeFileState*>(p); });
  // The URL goes with the first signal; "decide-destination" gives the name.
  g_object_set_data_full(G_OBJECT(download), "orvia-page-made-file-url", g_strdup(url.c_str()), g_free);
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer data) noexcept -> gboolean {
                     auto* st = static_cast<PageMadeFileState*>(data);
                     // False is the fallback, so an app callback that throws ends in the cancel
                     // below, just like one that gives no path.
                     const bool placed = guarded("Page-made file destination", false, [&] {
                       const auto owner = st->events();
                       std::optional<std::string> path;
                       if (owner && owner->onPageMadeFileDestination) {
                         PageMadeFile what;
                         what.url =
                             text(static_cast<const char*>(g_object_get_data(G_OBJECT(d), "orvia-page-made-file-url")));
                         what.suggestedName = text(suggested);
                         if (WebKitURIResponse* r = webkit_download_get_response(d))
                           what.mimeType = text(webkit_uri_response_get_mime_type(r));
                         path = owner->onPageMadeFileDestination(what);
                       }
                       if (!path) return false;
                       st->path = *path;
                       // WebKit otherwise fails the download when a file already exists at the
                       // destination. Choosing a path that may be replaced is therefore up to the
                       // app.
                       webkit_download_set_allow_overwrite(d, TRUE);
                       webkit_download_set_destination(d, path->c_str());
                       return true;
                     });
                     // Not handled, WebKit would write the file into the home folder.
                     if (!placed) webkit_download_cancel(d);
                     // TRUE also after a cancel: it tells WebKit that the destination was dealt
                     // with here and keeps its default handler from running.
                     return TRUE;
                   }),
                   state);
  // Reports nothing by itself, since WebKit emits "finished" after "failed" as well and the app
  // should hear one end, not two.
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer data) noexcept {
                     auto* st = static_cast<PageMadeFileState*>(data);
                     guarded("Page-made file failure",
                             [&] { st->error = error != nullptr ? error->message : "error"; });
                   }),
                   state);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) noexcept {
                     auto* st = static_cast<PageMadeFileState*>(data);
                     guarded("Page-made file end", [&] {
                       const auto owner = st->events();
                       // A download cancelled for want of a destination has an empty path and ends
                       // silently, as does one whose view is gone.
                       if (!owner || st->path.empty() || !owner->onPageMadeFileFinished) return;
                       owner->onPageMadeFileFinished(st->path, st->error);
                     });
                   }),
                   state);
}

}  // namespace orvia::webkit
