/* The baseline for the start-up and memory benchmark: the least a GTK 4
 * program needs to show one page per view with WebKitGTK 6.0.
 * Usage: bare_webview URL [VIEWS]. Prints "LOADED <n>" when view n has
 * finished loading and keeps running until killed. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit/webkit.h>

static int loaded = 0;

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  printf("LOADED %d\n", ++loaded);
  fflush(stdout);
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s URL [VIEWS]\n", argv[0]);
    return 2;
  }
  int views = argc > 2 ? atoi(argv[2]) : 1;
  gtk_init();
  GtkWidget *window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget *stack = gtk_stack_new();
  gtk_window_set_child(GTK_WINDOW(window), stack);
  WebKitNetworkSession *session = webkit_network_session_new_ephemeral();
  for (int i = 0; i < views; ++i) {
    GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, NULL));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
    gtk_stack_add_child(GTK_STACK(stack), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  }
  gtk_window_present(GTK_WINDOW(window));
  while (TRUE) g_main_context_iteration(NULL, TRUE);
  return 0;
}
