// Keys in the app's own dialogs on a real display, pressed for real
// (xdotool): Enter gives the default answer, Escape cancels.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "app/platform/task.h"
#include "app/platform/gtk/permission_prompt_gtk.h"
#include "tests/gtk/gtk_test_support.h"

namespace orvia::gtk {
namespace {

using gtk_tests::DialogWindowTest;
using gtk_tests::runUntil;

class DialogKeysGtkTest : public DialogWindowTest {
 protected:
  void SetUp() override { openWindow(gtk_label_new("página"), "orvia-dialog-keys"); }

  // Presses `key` in the shown window titled `title`.
  static void press(const std::string& title, const std::string& key) {
    const std::string command = "xdotool search --sync --onlyvisible --name '^" + title +
                                "$' windowfocus --sync %1 key --clearmodifiers " + key;
    gint status = -1;
    GError* error = nullptr;
    EXPECT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, &error))
        << (error != nullptr ? error->message : "");
    g_clear_error(&error);
    EXPECT_EQ(status, 0) << command;
  }
};

TEST_F(DialogKeysGtkTest, APermissionQuestionAnswersEnterAndEscape) {
  const struct {
    const char* key;
    PermissionAnswer answer;
  } cases[] = {
      // Never a yes from a stray key.
      {"Return", PermissionAnswer::Block},
      {"space", PermissionAnswer::Block},
      // Neither yes nor no, as closing the window.
      {"Escape", PermissionAnswer::Dismissed},
  };
  PermissionPromptGtk prompt([this] { return window; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto answer = await(prompt.ask("https://otro.example", {"la cámara"}));
    ASSERT_NE(dialogWhere([](GtkWindow* w) { return gtk_widget_get_mapped(GTK_WIDGET(w)); }), nullptr);
    press("Permiso solicitado", c.key);
    ASSERT_TRUE(runUntil([&] { return answer->answer.has_value(); })) << "no answer";
    EXPECT_EQ(*answer->answer, c.answer);
    EXPECT_TRUE(runUntil([&] { return gtk_tests::otherWindows(window).empty(); })) << "the question stays open";
  }
}

}  // namespace
}  // namespace orvia::gtk

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  gtk_init();
  return RUN_ALL_TESTS();
}
