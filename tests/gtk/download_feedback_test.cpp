// The GTK faces of downloads on a real display: the save-file dialog, the
// snack bar and the progress dialog; and what modal dialogs do to the
// window they cover.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/platform/task.h"
#include "app/platform/gtk/progress_dialogs_gtk.h"
#include "app/platform/gtk/save_file_dialog_gtk.h"
#include "app/platform/gtk/snack_bar_gtk.h"
#include "app/shell/gtk/update_dialog_gtk.h"
#include "app/platform/gtk/widgets_gtk.h"
#include "tests/gtk/gtk_test_support.h"

namespace orvia::gtk {
namespace {

using gtk_tests::DialogWindowTest;
using gtk_tests::otherWindows;
using gtk_tests::Pending;
using gtk_tests::runUntil;
using gtk_tests::spin;

// How many frames the window draws in the next `ms` milliseconds.
int paintsWithin(GtkWindow* window, int ms) {
  int count = 0;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
  // The handler gets the address of the local count, so it must be disconnected before the
  // function returns; a later frame would otherwise write through a dangling pointer.
  const gulong id = g_signal_connect(
      clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer n) noexcept { ++*static_cast<int*>(n); }), &count);
  // Frames are drawn only while the main loop runs, so the wait has to be spin and not a plain
  // sleep.
  spin(ms);
  g_signal_handler_disconnect(clock, id);
  return count;
}

class FeedbackGtkTest : public DialogWindowTest {
 protected:
  // The overlay is the window's whole content, so that a test can lay a snack bar or the splash
  // over the label. It must exist before openWindow, which presents the window and waits until it
  // is mapped.
  void SetUp() override {
    overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), gtk_label_new("página"));
    openWindow(overlay, "orvia-feedback");
  }

  using Answer = Result<std::optional<std::filesystem::path>>;
  // Only starts the question: the caller has to run the loop until the outer answer has a value.
  // Inside it, a failed Result is an error, and a good Result with an empty optional is a
  // cancelled dialog.
  std::shared_ptr<Pending<Answer>> ask(FileDialogs& dialogs, std::string name) {
    return await(dialogs.saveFile("Guardar como", std::move(name)));
  }

  // Waits until the chooser shows `folder`: closing it while it still looks
  // the folder up makes GTK 4.8 report "Operation was cancelled" in a dialog
  // of its own, which no person is quick enough to see.
  static bool showing(GtkFileChooser* chooser, const std::filesystem::path& folder) {
    // The chooser hands out a new reference to its folder and the path is an allocated string, so
    // both are released on each poll. The folder is null until the chooser has one, and that
    // counts as not there yet.
    const bool there = runUntil([&] {
      GFile* current = gtk_file_chooser_get_current_folder(chooser);
      char* path = current != nullptr ? g_file_get_path(current) : nullptr;
      const bool same = path != nullptr && folder == path;
      g_free(path);
      if (current != nullptr) g_object_unref(current);
      return same;
    });
    spin(300);
    return there;
  }

  // Waits for the chooser to appear, up to runUntil's time-out, and gives null if none does;
  // callers assert on that before using it.
  GtkFileChooser* openChooser() {
    GtkWindow* found = dialogWhere([](GtkWindow* w) { return GTK_IS_FILE_CHOOSER(w); });
    return found != nullptr ? GTK_FILE_CHOOSER(found) : nullptr;
  }

  // Borrowed: the window owns the overlay as its child, so the pointer is good only until TearDown
  // destroys the window.
  GtkWidget* overlay = nullptr;
};

// Newer GTK releases deprecate GtkFileChooser and GtkDialog, which this test drives directly.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

// The cases that open GTK's file chooser (listed apart by the build).
class SaveChooserGtkTest : public FeedbackGtkTest {};

TEST_F(SaveChooserGtkTest, SaveDialogProposesTheNameAndAnswersThePathOrNone) {
  SaveFileDialogGtk dialogs([this] { return window; }, {dir, {}});
  auto first = ask(dialogs, "Informe final.pdf");
  GtkFileChooser* chooser = openChooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Guardar como");
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), window);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  char* name = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(name, "Informe final.pdf");
  g_free(name);
  GListModel* filters = gtk_file_chooser_get_filters(chooser);
  // The count is asserted, not just expected, because the next line takes item 0 and reads it.
  ASSERT_EQ(g_list_model_get_n_items(filters), 1u);
  auto* filter = GTK_FILE_FILTER(g_list_model_get_item(filters, 0));
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Todos los archivos");
  g_object_unref(filter);
  g_object_unref(filters);

  // What a click on the dialog's save button does, once the folder is there.
  GtkWidget* save = gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_NE(save, nullptr);
  ASSERT_TRUE(showing(chooser, dir));
  gtk_widget_activate(save);
  ASSERT_TRUE(runUntil([&] { return first->answer.has_value(); }));
  ASSERT_TRUE(*first->answer) << first->answer->error();
  EXPECT_EQ(first->answer->value(), dir / "Informe final.pdf");

  // The same object is asked again after an answer, which shows that one finished question does
  // not block the next.
  auto second = ask(dialogs, "otro.pdf");
  chooser = openChooser();
  ASSERT_NE(chooser, nullptr);
  ASSERT_TRUE(showing(chooser, dir));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(runUntil([&] { return second->answer.has_value(); }));
  ASSERT_TRUE(*second->answer);
  // Cancelling is a successful Result without a path, not an error.
  EXPECT_FALSE(second->answer->value());
}

G_GNUC_END_IGNORE_DEPRECATIONS

TEST_F(SaveChooserGtkTest, AnAbandonedSaveDialogCloses) {
  SaveFileDialogGtk dialogs([this] { return window; }, {dir, {}});
  auto waiting = ask(dialogs, "a.pdf");
  GtkFileChooser* chooser = openChooser();
  ASSERT_NE(chooser, nullptr);
  ASSERT_TRUE(showing(chooser, dir));
  // Cancelling the scope ends the coroutine that waits for the dialog, so the line that would
  // store an answer never runs and the pending answer stays empty.
  scope.cancelAll();
  EXPECT_TRUE(runUntil([&] { return otherWindows(window).empty(); }));
  EXPECT_FALSE(waiting->answer);
}

TEST_F(FeedbackGtkTest, ScriptedAnswersForWholeClientTests) {
  // With "folder:" the suggested name is joined to the folder, so a.pdf gives /srv/x/a.pdf; with
  // "path:" the given path is the answer and the suggested name is ignored.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"folder:/srv/x", "/srv/x/a.pdf"}, {"path:/srv/y.pdf", "/srv/y.pdf"}, {"cancel", std::nullopt}};
  for (const auto& [script, path] : cases) {
    SaveFileDialogGtk dialogs(nullptr, {{}, script});
    auto w = ask(dialogs, "a.pdf");
    ASSERT_TRUE(runUntil([&] { return w->answer.has_value(); }));
    ASSERT_TRUE(*w->answer);
    EXPECT_EQ(w->answer->value(), path ? std::optional<std::filesystem::path>(*path) : std::nullopt) << script;
  }
  // The text after "fail:" comes back as the error itself.
  SaveFileDialogGtk failing(nullptr, {{}, "fail:sin portal"});
  auto w = ask(failing, "a.pdf");
  ASSERT_TRUE(runUntil([&] { return w->answer.has_value(); }));
  ASSERT_FALSE(*w->answer);
  EXPECT_EQ(w->answer->error(), "sin portal");
  EXPECT_TRUE(otherWindows(window).empty());
}

TEST_F(FeedbackGtkTest, SnacksTakeTurnsAtTheBottom) {
  SnackBarGtk snacks(GTK_OVERLAY(overlay));
  snacks.showSnack("Guardado: a.pdf", SnackColor::Green, Millis(300));
  snacks.showSnack("No se pudo guardar: lleno", SnackColor::Red, Millis(300));
  EXPECT_EQ(snacks.showing(), "Guardado: a.pdf");
  // The snack on show is not counted as waiting: two were asked for, one is up and one waits.
  EXPECT_EQ(snacks.waiting(), 1u);
  ASSERT_TRUE(runUntil([&] { return snacks.showing() == "No se pudo guardar: lleno"; }, 3000));
  ASSERT_TRUE(runUntil([&] { return !snacks.showing(); }, 3000));

  snacks.showSnack("Guardado: b.pdf", SnackColor::Green);
  // The revealer needs time to slide in; measured earlier, its bounds could still be those of a
  // half-open bar.
  spin(600);
  GtkWidget* bar = gtk_widget_get_last_child(overlay);
  ASSERT_TRUE(GTK_IS_REVEALER(bar));
  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(bar, overlay, &bounds));
  EXPECT_NEAR(bounds.origin.y + bounds.size.height, gtk_widget_get_height(overlay), 1.0) << "at the bottom";
  EXPECT_EQ(bounds.size.width, gtk_widget_get_width(overlay)) << "across the window";
  EXPECT_TRUE(gtk_widget_has_css_class(gtk_revealer_get_child(GTK_REVEALER(bar)), "green"));
  // With the 600 ms above, about 3.6 seconds have passed and the snack must still be up; the last
  // wait gives it two more seconds to go.
  spin(3000);
  EXPECT_EQ(snacks.showing(), "Guardado: b.pdf") << "the standard time is about four seconds";
  EXPECT_TRUE(runUntil([&] { return !snacks.showing(); }, 2000));
}

TEST_F(FeedbackGtkTest, ProgressDialogsAreModalStackAndCloseOnlyWhenTold) {
  ProgressDialogsGtk dialogs([this] { return window; });
  auto first = dialogs.open("Descargando...");
  auto second = dialogs.open("Descargando...");
  ASSERT_TRUE(runUntil([&] { return otherWindows(window).size() == 2; }));
  // Windows come newest first, so this is the second dialog, the one whose progress is reported
  // below.
  GtkWindow* top = otherWindows(window).front();
  EXPECT_TRUE(gtk_window_get_modal(top));
  EXPECT_EQ(gtk_window_get_transient_for(top), window);
  EXPECT_FALSE(gtk_window_get_deletable(top));
  gtk_window_close(top);  // what Escape and the window manager ask for
  spin(100);
  EXPECT_EQ(otherWindows(window).size(), 2u);

  // 1536 * 1024 bytes are 1.5 times 1024 * 1024, hence "1.5 MB" in the label looked for.
  second->progress(1536 * 1024, 200 * 1024 * 1024);
  bool amountShown = false;
  // Walks the dialog's widgets depth first without recursion: first child, else next sibling, else
  // up through the parents until one has a sibling. Back at the top there is no next widget and
  // the walk ends.
  for (GtkWidget* w = GTK_WIDGET(top); w != nullptr;) {
    if (GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) == "1.5 MB de 200.0 MB")
      amountShown = gtk_widget_get_visible(w);
    GtkWidget* next = gtk_widget_get_first_child(w);
    while (next == nullptr && w != nullptr && w != GTK_WIDGET(top)) {
      next = gtk_widget_get_next_sibling(w);
      if (next == nullptr) w = gtk_widget_get_parent(w);
    }
    if (next == nullptr) break;
    w = next;
  }
  EXPECT_TRUE(amountShown);

  second->close();
  ASSERT_TRUE(runUntil([&] { return otherWindows(window).size() == 1; }));
  // Dropping the handle must close its dialog just as close() does.
  first.reset();
  EXPECT_TRUE(runUntil([&] { return otherWindows(window).empty(); }));
}

TEST_F(FeedbackGtkTest, ModalDialogsRestTheSpinnersOfTheWindowTheyCover) {
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), buildLoadingSplash(nullptr));
  // Proves first that the spinner draws steadily; without this, the low count under a dialog would
  // also pass with a spinner that never turned.
  ASSERT_GT(paintsWithin(window, 500), 5) << "the splash's spinner does not turn";

  ProgressDialogsGtk progress([this] { return window; });
  UpdateDialogGtkFactory update([this] { return window; });
  // Each opens its dialog over the window and returns what closes it.
  const std::vector<std::pair<const char*, std::function<std::function<void()>()>>> dialogs = {
      {"progress",
       [&]() -> std::function<void()> {
         // std::function needs copyable closures, so the handle is held by a shared_ptr; the
         // returned closure also keeps the dialog open until it is called.
         auto handle = std::shared_ptr<ProgressHandle>(progress.open("Descargando..."));
         return [handle] { handle->close(); };
       }},
      {"update",
       [&]() -> std::function<void()> {
         auto view = update.open(
             UpdateDialogFace{.failed = true}, [] {}, [] {});
         return [view] { view->close(); };
       }},
      {"two at once",
       [&]() -> std::function<void()> {
         // Two dialogs cover the window together, so the spinner may turn again only after both
         // have closed.
         auto a = std::shared_ptr<ProgressHandle>(progress.open("Descargando..."));
         auto b = std::shared_ptr<ProgressHandle>(progress.open("Descargando..."));
         return [a, b] {
           a->close();
           b->close();
         };
       }},
  };
  for (const auto& [name, open] : dialogs) {
    SCOPED_TRACE(name);
    auto close = open();
    ASSERT_TRUE(runUntil([&] { return !otherWindows(window).empty(); }));
    // A frame already asked for may still come, and the window may redraw
    // once as it loses the focus; a turning spinner draws every frame.
    spin(200);
    EXPECT_LE(paintsWithin(window, 600), 2);
    close();
    // The dialog must be gone before frames are counted again, and the next case needs a turning
    // spinner to start from.
    ASSERT_TRUE(runUntil([&] { return otherWindows(window).empty(); }));
    EXPECT_GT(paintsWithin(window, 500), 5) << "the spinner stays still after the dialog";
  }
}

// Closing the app's window (the session ending, for one) while a dialog is
// up must still end it, and the dialog with it.
TEST_F(FeedbackGtkTest, AWindowClosedUnderADialogIsDestroyedAndTakesTheDialogAlong) {
  // A window of the test's own, since TearDown still uses and destroys the fixture's window.
  GtkWindow* other = GTK_WINDOW(gtk_window_new());
  bool destroyed = false;
  g_signal_connect(other, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer d) noexcept { *static_cast<bool*>(d) = true; }), &destroyed);
  gtk_window_present(other);
  ProgressDialogsGtk dialogs([other] { return other; });
  // The handle is kept to the end of the test, so the dialog's closing comes from the window's end
  // and not from a dropped handle.
  auto handle = dialogs.open("Descargando...");
  // Two windows: the new one and the dialog over it.
  ASSERT_TRUE(runUntil([&] { return otherWindows(window).size() == 2; }));
  gtk_window_destroy(other);
  EXPECT_TRUE(runUntil([&] { return destroyed; }));
  EXPECT_TRUE(runUntil([&] { return otherWindows(window).empty(); }));
}

}  // namespace
}  // namespace orvia::gtk

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A portal's file chooser belongs to another process and would not be among this one's
  // toplevels, where openChooser looks. The variable goes before gtk_init, so that GTK starts
  // without it.
  g_unsetenv("GTK_USE_PORTAL");
  gtk_init();
  return RUN_ALL_TESTS();
}
