/* The baseline for the start-up, memory and idle benchmark: the least a
 * GTK 4 program needs to show one page per view with WebKitGTK 6.0, with the
 * same kind of profile as the client (a persistent network session: data and
 * disk-cache folders and an SQLite cookie jar) and every view drawn once, as
 * a user switching tabs does.
 *
 * Usage: bare_webview URL [VIEWS [PROFILE]]
 * PROFILE is the folder for the session's data; a new temporary folder when
 * not given (left behind). Prints "LOADED <n>" when the n-th view has finished
 * its first load, and "SHOWN <views>" once every view has been on screen and
 * the first one is on top again. Keeps running until killed. */
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit/webkit.h>

/* WebKit draws a view that comes on screen in two steps: GTK paints what the
 * view holds, then the web process renders for the now visible page and the
 * view is painted again. A view counts as shown once its paints have been
 * quiet for this long after it came on screen... */
#define QUIET_MS 500
/* ...or after this long in any case, for a page that keeps animating. */
#define LONGEST_MS 3000

typedef struct {
  GtkWidget *stack;
  GtkWidget **views;
  gboolean *loaded;
  int count;
  int loaded_count;
  /* Views in the order they are shown: each in turn, then the first again. */
  int *order;
  int steps;
  int step;
  gboolean showing;
  guint quiet_source;
  guint longest_source;
} Bench;

static void advance(Bench *b);

static void end_step(Bench *b) {
  if (b->quiet_source != 0) g_source_remove(b->quiet_source);
  if (b->longest_source != 0) g_source_remove(b->longest_source);
  b->quiet_source = 0;
  b->longest_source = 0;
  b->showing = FALSE;
  ++b->step;
  if (b->step == b->steps) {
    printf("SHOWN %d\n", b->count);
    return;
  }
  advance(b);
}

static gboolean on_quiet(gpointer data) {
  Bench *b = data;
  b->quiet_source = 0;
  end_step(b);
  return G_SOURCE_REMOVE;
}

static gboolean on_longest(gpointer data) {
  Bench *b = data;
  b->longest_source = 0;
  end_step(b);
  return G_SOURCE_REMOVE;
}

static void on_after_paint(GdkFrameClock *clock, gpointer data) {
  (void)clock;
  Bench *b = data;
  if (!b->showing || !gtk_widget_get_mapped(b->views[b->order[b->step]])) return;
  if (b->longest_source == 0) b->longest_source = g_timeout_add(LONGEST_MS, on_longest, b);
  if (b->quiet_source != 0) g_source_remove(b->quiet_source);
  b->quiet_source = g_timeout_add(QUIET_MS, on_quiet, b);
}

static void advance(Bench *b) {
  if (b->showing || b->step >= b->steps) return;
  GtkWidget *view = b->views[b->order[b->step]];
  if (!b->loaded[b->order[b->step]]) return;
  b->showing = TRUE;
  gtk_stack_set_visible_child(GTK_STACK(b->stack), view);
  /* A view already on top would otherwise not be painted again. */
  gtk_widget_queue_draw(view);
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  Bench *b = data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  for (int i = 0; i < b->count; ++i) {
    if (b->views[i] != GTK_WIDGET(view) || b->loaded[i]) continue;
    b->loaded[i] = TRUE;
    printf("LOADED %d\n", ++b->loaded_count);
    advance(b);
  }
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s URL [VIEWS [PROFILE]]\n", argv[0]);
    return 2;
  }
  Bench b = {0};
  b.count = argc > 2 ? atoi(argv[2]) : 1;
  if (b.count < 1) {
    fprintf(stderr, "VIEWS must be at least 1\n");
    return 2;
  }
  char *profile = NULL;
  if (argc > 3) {
    profile = g_strdup(argv[3]);
  } else {
    GError *error = NULL;
    profile = g_dir_make_tmp("bare-webview-XXXXXX", &error);
    if (profile == NULL) {
      fprintf(stderr, "no profile folder: %s\n", error->message);
      return 1;
    }
  }
  setvbuf(stdout, NULL, _IOLBF, 0);
  gtk_init();

  char *data = g_build_filename(profile, "data", NULL);
  char *cache = g_build_filename(profile, "cache", NULL);
  char *jar = g_build_filename(profile, "cookies.sqlite", NULL);
  g_mkdir_with_parents(profile, 0700);
  WebKitNetworkSession *session = webkit_network_session_new(data, cache);
  WebKitCookieManager *cookies = webkit_network_session_get_cookie_manager(session);
  webkit_cookie_manager_set_persistent_storage(cookies, jar, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
  webkit_network_session_set_itp_enabled(session, FALSE);

  GtkWidget *window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  b.stack = gtk_stack_new();
  gtk_window_set_child(GTK_WINDOW(window), b.stack);
  b.views = g_new0(GtkWidget *, b.count);
  b.loaded = g_new0(gboolean, b.count);
  b.steps = b.count > 1 ? b.count + 1 : 1;
  b.order = g_new0(int, b.steps);
  for (int i = 0; i < b.count; ++i) b.order[i] = i;
  b.order[b.steps - 1] = 0;
  for (int i = 0; i < b.count; ++i) {
    b.views[i] = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, NULL));
    g_signal_connect(b.views[i], "load-changed", G_CALLBACK(on_load_changed), &b);
    gtk_stack_add_child(GTK_STACK(b.stack), b.views[i]);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(b.views[i]), argv[1]);
  }
  gtk_window_present(GTK_WINDOW(window));
  GdkFrameClock *clock = gtk_widget_get_frame_clock(window);
  if (clock == NULL) {
    fprintf(stderr, "the window has no frame clock\n");
    return 1;
  }
  g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), &b);
  while (TRUE) g_main_context_iteration(NULL, TRUE);
  return 0;
}
