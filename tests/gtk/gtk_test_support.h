// What the tests on a real display share: running the loop until something
// happens, the windows a test has opened, and a shown window for dialogs to
// cover, which fails the test for any dialog still open at its end.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/glib/glib_executor.h"
#include "app/platform/task.h"

namespace orvia::gtk_tests {

// Runs the loop until `done` or the time-out; false on time-out. Short
// sleeps between idle iterations leave other processes (a web process, a
// server) the processor on a busy machine.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs = 15000) {
  const gint64 end = g_get_monotonic_time() + timeoutMs * 1000LL;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// Runs the loop for `ms`.
inline void spin(int ms) {
  const gint64 end = g_get_monotonic_time() + ms * 1000LL;
  while (g_get_monotonic_time() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
}

// The visible toplevel windows other than `except`, newest first.
inline std::vector<GtkWindow*> otherWindows(GtkWindow* except) {
  std::vector<GtkWindow*> out;
  GListModel* all = gtk_window_get_toplevels();
  for (guint i = g_list_model_get_n_items(all); i > 0; --i) {
    auto* w = GTK_WINDOW(g_list_model_get_item(all, i - 1));
    if (w != except && gtk_widget_get_visible(GTK_WIDGET(w))) out.push_back(w);
    g_object_unref(w);
  }
  return out;
}

// What an operation answered, once it has.
template <typename T>
struct Pending {
  std::optional<T> answer;
};

class DialogWindowTest : public ::testing::Test {
 protected:
  // Presents the window with `content` and makes a scratch folder named
  // after `folderPrefix`.
  void openWindow(GtkWidget* content, const std::string& folderPrefix) {
    window = GTK_WINDOW(gtk_window_new());
    g_object_ref_sink(window);
    gtk_window_set_default_size(window, 640, 480);
    gtk_window_set_child(window, content);
    gtk_window_present(window);
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    std::string pattern = "/tmp/" + folderPrefix + "-XXXXXX";
    dir = mkdtemp(pattern.data());
  }

  void TearDown() override {
    scope.cancelAll();
    spin(100);
    if (window != nullptr) {
      for (GtkWindow* w : otherWindows(window)) {
        ADD_FAILURE() << "left open: " << describe(w);
        gtk_window_destroy(w);
      }
      gtk_window_destroy(window);
      g_object_unref(window);
    }
    spin(100);
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

  // Runs `task` in the test's scope; the answer lands in what it returns.
  template <typename T>
  std::shared_ptr<Pending<T>> await(Task<T> task) {
    auto out = std::make_shared<Pending<T>>();
    scope.spawn(
        [](Task<T> t, std::shared_ptr<Pending<T>> o) -> Task<void> { o->answer.emplace(co_await std::move(t)); }(
                                                         std::move(task), out),
        "under test");
    return out;
  }

  // Waits for a window over the test's own for which `is` holds; the oldest
  // of them, or null.
  GtkWindow* dialogWhere(const std::function<bool(GtkWindow*)>& is) {
    GtkWindow* found = nullptr;
    runUntil([&] {
      for (GtkWindow* w : otherWindows(window)) {
        if (is(w)) found = w;
      }
      return found != nullptr;
    });
    return found;
  }

  GlibExecutor executor;
  TaskScope scope{executor};
  GtkWindow* window = nullptr;
  std::filesystem::path dir;

 private:
  // A message dialog names itself by its texts.
  static std::string describe(GtkWindow* w) {
    std::string out = G_OBJECT_TYPE_NAME(w);
    if (GTK_IS_MESSAGE_DIALOG(w)) {
      gchar* text = nullptr;
      gchar* secondary = nullptr;
      g_object_get(w, "text", &text, "secondary-text", &secondary, nullptr);
      out += std::string(" ") + (text ? text : "") + " / " + (secondary ? secondary : "");
      g_free(text);
      g_free(secondary);
    }
    return out;
  }
};

}  // namespace orvia::gtk_tests
