/* The baseline for the start-up, memory and idle benchmark: the least a
 * GTK 4 program needs to show one page per view with WebKitGTK 6.0, with the
 * same kind of profile as the client (a persistent network session: data and
 * disk-cache folders and an SQLite cookie jar) and every view drawn once, as
 * a user switching tabs does.
 *
 * Usage: bare_webview [OPTION...] URL [VIEWS [PROFILE]]
 * PROFILE is the folder for the session's data; a new temporary folder when
 * not given (left behind). Prints "LOADED <n>" when the n-th view has finished
 * its loads, and "SHOWN <views>" once every view has been on screen and the
 * first one is on top again. Keeps running until killed.
 *
 * Options, each a way the engine offers to give memory back (none is on by
 * default, so without options this is the plain baseline):
 *   --related                 every view after the first is created with
 *                             "related-view" set to the first: one web process
 *   --cache-model=MODEL       browser (the engine's default), document-browser
 *                             or document-viewer, on the views' web context
 *   --memory-limit=MB         memory-pressure settings with this limit for the
 *                             web processes (a web context of our own) and the
 *                             network process
 *   --conservative=FRACTION   and --strict=FRACTION, --poll-interval=SECONDS:
 *                             the other memory-pressure settings (engine
 *                             defaults 0.33, 0.5, 30 s); only with a limit
 *   --no-page-cache           the back/forward page cache off
 *   --navigate-second=URL     each view loads URL once its first page is in;
 *                             a view counts as loaded after the second page
 *   --one-by-one              each view after the first is made only once the
 *                             one before it has been shown, and comes on top
 *                             while it loads, as a tab opened with "+" does
 *   --commands                reads commands from standard input, one a line:
 *                             "reload" reloads every view whose web process
 *                             ended, "reload N" only the N-th; each such view
 *                             prints "RELOADED <view>" when the page is back
 * A web process that ends under a view prints "TERMINATED <view> <reason>"
 * (views counted from 1; reason crashed, memory-limit or api). */
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit/webkit.h>

/* WebKit draws a view that comes on screen in two steps: GTK paints what the
 * view holds, then the web process renders for the now visible page and the
 * view is painted again. A view counts as shown once its paints have been
 * quiet for this long after it came on screen... */
#define QUIET_MS 500
/* ...or after this long in any case, for a page that keeps animating. */
#define LONGEST_MS 3000

typedef struct {
  gboolean related;
  gboolean cache_model_set;
  WebKitCacheModel cache_model;
  guint memory_limit_mb;
  double conservative;
  double strict;
  double poll_interval;
  gboolean no_page_cache;
  const char *second_url;
  gboolean commands;
  gboolean one_by_one;
} Options;

typedef struct {
  const Options *options;
  WebKitNetworkSession *session;
  WebKitWebContext *context;
  WebKitSettings *settings;
  const char *url;
  GtkWidget *stack;
  GtkWidget **views;
  gboolean *loaded;
  /* Loads finished per view, to tell the first page from the second. */
  int *loads;
  gboolean *terminated;
  gboolean *reloading;
  const char *second_url;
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
static void create_view(Bench *b, int i);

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
  if (b->options->one_by_one && b->step < b->count && b->views[b->step] == NULL) create_view(b, b->step);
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

static int view_index(Bench *b, WebKitWebView *view) {
  for (int i = 0; i < b->count; ++i)
    if (b->views[i] == GTK_WIDGET(view)) return i;
  return -1;
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  Bench *b = data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  int i = view_index(b, view);
  if (i < 0) return;
  if (b->reloading[i]) {
    b->reloading[i] = FALSE;
    printf("RELOADED %d\n", i + 1);
    return;
  }
  ++b->loads[i];
  if (b->second_url != NULL && b->loads[i] == 1) {
    webkit_web_view_load_uri(view, b->second_url);
    return;
  }
  if (b->loaded[i]) return;
  b->loaded[i] = TRUE;
  printf("LOADED %d\n", ++b->loaded_count);
  advance(b);
}

static const char *reason_name(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "memory-limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "api";
  }
  return "unknown";
}

static void on_web_process_terminated(WebKitWebView *view, WebKitWebProcessTerminationReason reason, gpointer data) {
  Bench *b = data;
  int i = view_index(b, view);
  if (i < 0) return;
  b->terminated[i] = TRUE;
  printf("TERMINATED %d %s\n", i + 1, reason_name(reason));
}

static gboolean on_command(GIOChannel *channel, GIOCondition condition, gpointer data) {
  (void)condition;
  Bench *b = data;
  char *line = NULL;
  GIOStatus status = g_io_channel_read_line(channel, &line, NULL, NULL, NULL);
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) return G_SOURCE_REMOVE;
  /* "reload N" reloads the N-th view only, if its web process ended. */
  int only = 0;
  if (line != NULL && (g_str_equal(g_strstrip(line), "reload") || sscanf(line, "reload %d", &only) == 1)) {
    for (int i = 0; i < b->count; ++i) {
      if (!b->terminated[i] || (only > 0 && i != only - 1)) continue;
      b->terminated[i] = FALSE;
      b->reloading[i] = TRUE;
      webkit_web_view_reload(WEBKIT_WEB_VIEW(b->views[i]));
    }
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

static gboolean parse_cache_model(const char *text, WebKitCacheModel *model) {
  if (g_str_equal(text, "browser")) {
    *model = WEBKIT_CACHE_MODEL_WEB_BROWSER;
  } else if (g_str_equal(text, "document-browser")) {
    *model = WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER;
  } else if (g_str_equal(text, "document-viewer")) {
    *model = WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER;
  } else {
    return FALSE;
  }
  return TRUE;
}

/* Takes the options off the front of argv; returns the index of the first
 * other argument, or -1 after printing what is wrong. */
static int parse_options(int argc, char **argv, Options *o) {
  int i = 1;
  for (; i < argc && g_str_has_prefix(argv[i], "--"); ++i) {
    const char *arg = argv[i];
    const char *value = strchr(arg, '=');
    value = value != NULL ? value + 1 : NULL;
    if (g_str_equal(arg, "--related")) {
      o->related = TRUE;
    } else if (g_str_equal(arg, "--no-page-cache")) {
      o->no_page_cache = TRUE;
    } else if (g_str_equal(arg, "--one-by-one")) {
      o->one_by_one = TRUE;
    } else if (g_str_equal(arg, "--commands")) {
      o->commands = TRUE;
    } else if (g_str_has_prefix(arg, "--cache-model=")) {
      if (!parse_cache_model(value, &o->cache_model)) {
        fprintf(stderr, "unknown cache model: %s\n", value);
        return -1;
      }
      o->cache_model_set = TRUE;
    } else if (g_str_has_prefix(arg, "--memory-limit=")) {
      o->memory_limit_mb = (guint)atoi(value);
    } else if (g_str_has_prefix(arg, "--conservative=")) {
      o->conservative = g_ascii_strtod(value, NULL);
    } else if (g_str_has_prefix(arg, "--strict=")) {
      o->strict = g_ascii_strtod(value, NULL);
    } else if (g_str_has_prefix(arg, "--poll-interval=")) {
      o->poll_interval = g_ascii_strtod(value, NULL);
    } else if (g_str_has_prefix(arg, "--navigate-second=")) {
      o->second_url = value;
    } else {
      fprintf(stderr, "unknown option: %s\n", arg);
      return -1;
    }
  }
  if (o->memory_limit_mb == 0 && (o->conservative > 0 || o->strict > 0 || o->poll_interval > 0)) {
    fprintf(stderr, "the memory-pressure settings need --memory-limit\n");
    return -1;
  }
  return i;
}

static void create_view(Bench *b, int i) {
  /* A related view takes its network session and web context from the
   * view it is related to. */
  if (b->options->related && i > 0) {
    b->views[i] = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", b->views[0], "settings", b->settings, NULL));
  } else {
    b->views[i] = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", b->session, "web-context",
                                          b->context, "settings", b->settings, NULL));
  }
  g_signal_connect(b->views[i], "load-changed", G_CALLBACK(on_load_changed), b);
  g_signal_connect(b->views[i], "web-process-terminated", G_CALLBACK(on_web_process_terminated), b);
  gtk_stack_add_child(GTK_STACK(b->stack), b->views[i]);
  if (b->options->one_by_one) gtk_stack_set_visible_child(GTK_STACK(b->stack), b->views[i]);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(b->views[i]), b->url);
}

static WebKitMemoryPressureSettings *memory_pressure_settings(const Options *o) {
  WebKitMemoryPressureSettings *settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(settings, o->memory_limit_mb);
  /* The strict threshold must stay above the conservative one: set the
   * higher first when both move up. */
  if (o->strict > 0) webkit_memory_pressure_settings_set_strict_threshold(settings, o->strict);
  if (o->conservative > 0) webkit_memory_pressure_settings_set_conservative_threshold(settings, o->conservative);
  if (o->poll_interval > 0) webkit_memory_pressure_settings_set_poll_interval(settings, o->poll_interval);
  return settings;
}

int main(int argc, char **argv) {
  Options options = {0};
  int first = parse_options(argc, argv, &options);
  if (first < 0) return 2;
  argc -= first - 1;
  argv += first - 1;
  if (argc < 2) {
    fprintf(stderr, "usage: %s [OPTION...] URL [VIEWS [PROFILE]]\n", argv[0]);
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
  /* Before the session: it applies to network processes started later. */
  if (options.memory_limit_mb > 0) {
    WebKitMemoryPressureSettings *pressure = memory_pressure_settings(&options);
    webkit_network_session_set_memory_pressure_settings(pressure);
    webkit_memory_pressure_settings_free(pressure);
  }
  WebKitNetworkSession *session = webkit_network_session_new(data, cache);
  WebKitCookieManager *cookies = webkit_network_session_get_cookie_manager(session);
  webkit_cookie_manager_set_persistent_storage(cookies, jar, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
  webkit_network_session_set_itp_enabled(session, FALSE);

  GtkWidget *window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  b.stack = gtk_stack_new();
  gtk_window_set_child(GTK_WINDOW(window), b.stack);
  /* The memory-pressure settings of web processes can only be given when a
   * web context is made. */
  WebKitWebContext *context = webkit_web_context_get_default();
  if (options.memory_limit_mb > 0) {
    WebKitMemoryPressureSettings *pressure = memory_pressure_settings(&options);
    context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, NULL));
    webkit_memory_pressure_settings_free(pressure);
  }
  if (options.cache_model_set) webkit_web_context_set_cache_model(context, options.cache_model);
  WebKitSettings *settings = webkit_settings_new();
  if (options.no_page_cache) webkit_settings_set_enable_page_cache(settings, FALSE);
  b.second_url = options.second_url;
  b.views = g_new0(GtkWidget *, b.count);
  b.loaded = g_new0(gboolean, b.count);
  b.loads = g_new0(int, b.count);
  b.terminated = g_new0(gboolean, b.count);
  b.reloading = g_new0(gboolean, b.count);
  b.steps = b.count > 1 ? b.count + 1 : 1;
  b.order = g_new0(int, b.steps);
  for (int i = 0; i < b.count; ++i) b.order[i] = i;
  b.order[b.steps - 1] = 0;
  b.options = &options;
  b.session = session;
  b.context = context;
  b.settings = settings;
  b.url = argv[1];
  for (int i = 0; i < (options.one_by_one ? 1 : b.count); ++i) create_view(&b, i);
  gtk_window_present(GTK_WINDOW(window));
  GdkFrameClock *clock = gtk_widget_get_frame_clock(window);
  if (clock == NULL) {
    fprintf(stderr, "the window has no frame clock\n");
    return 1;
  }
  g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), &b);
  if (options.commands) {
    GIOChannel *input = g_io_channel_unix_new(0);
    g_io_add_watch(input, G_IO_IN | G_IO_HUP, on_command, &b);
  }
  while (TRUE) g_main_context_iteration(NULL, TRUE);
  return 0;
}
