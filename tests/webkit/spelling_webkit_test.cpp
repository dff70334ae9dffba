// Spell checking in a real WebKitGTK view: the engine marks a word the
// Spanish dictionary does not know and offers its corrections in the page's
// context menu, which the user gets with a right click on the word.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/glib/glib_executor.h"
#include "app/platform/task.h"
#include "plugins/in_app_browser/webkit_browser_view.h"
#include "tests/webkit/webkit_test_support.h"

namespace orvia::webkit {
namespace {

using webkit_tests::runUntil;
using webkit_tests::spin;

// A text area at the top left of the page, the word at its start in large
// type, so that a right click at a fixed point lands on it.
std::string pageWith(const std::string& word) {
  // The word goes into the markup unescaped, so it must hold no HTML characters, and the charset
  // line is what keeps the ñ of "cumpleaños" whole. With 8px of padding and 32px type, the click
  // at 40,30 falls 32px into the first line, on the word's first letters.
  return "<!doctype html><meta charset='utf-8'><title>Tarea</title>"
         "<body style='margin:0'><textarea id='t' spellcheck='true' "
         "style='position:absolute;left:0;top:0;width:500px;height:120px;font:32px sans-serif;"
         "border:0;padding:8px'>" +
         word + "</textarea>";
}

// What the test keeps of a context menu once the signal handler has returned. It owns one
// reference to the action and releases it when destroyed, so it is held by pointer and not copied.
struct Menu {
  std::vector<WebKitContextMenuAction> actions;
  // The first correction's action, activated later as a click on it would.
  GAction* firstGuess = nullptr;
  ~Menu() { g_clear_object(&firstGuess); }
  bool has(WebKitContextMenuAction action) const {
    return std::find(actions.begin(), actions.end(), action) != actions.end();
  }
};

class SpellingInWebKitTest : public ::testing::Test {
 protected:
  // The process id in the name keeps test processes running side by side out of each other's
  // profile.
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("orvia-spelling-" + std::to_string(::getpid()));
    profile_ = std::make_unique<WebKitProfile>(executor_, folder_.string());
  }
  void TearDown() override {
    // The view goes before the window that shows it, and the loop then runs briefly so that
    // pending work can finish while the profile still exists. The folder is removed last, after
    // the profile that uses it.
    view_.reset();
    if (window_ != nullptr) gtk_window_destroy(GTK_WINDOW(window_));
    spin(50);
    profile_.reset();
    webkit_tests::removeProfileFolder(folder_);
  }

  void open(const std::string& word) {
    // The handler answers requests after open has moved on, so it holds its own copy of the word.
    server_ = std::make_unique<webkit_tests::LoopbackServer>(
        [word](SoupServerMessage* msg, const std::string&, const webkit_tests::SeenRequest&) {
          webkit_tests::LoopbackServer::respondHtml(msg, pageWith(word));
        });
    BrowserViewEvents e;
    // The controller arrives through this event, and run uses it without a check, so open has to
    // succeed before any script is run.
    e.onCreated = [this](std::shared_ptr<BrowserViewController> c) { controller_ = std::move(c); };
    e.onLoadFinished = [this](BrowserViewController&, const std::optional<std::string>&) { loaded_ = true; };
    e.beforeNavigation = [](NavigationRequest) -> Task<NavigationDecision> { co_return NavigationDecision::Allow; };
    view_ = profile_->create({"test-agent ORVIA-Vantix", ""}, server_->url("/tarea"), std::move(e));
    auto* web = static_cast<GtkWidget*>(view_->nativeWidget());
    g_signal_connect(web, "context-menu", G_CALLBACK(onContextMenu), this);
    window_ = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window_), title().c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), 600, 300);
    gtk_window_set_child(GTK_WINDOW(window_), web);
    gtk_window_present(GTK_WINDOW(window_));
    // A failed assertion here leaves open only; the calling test goes on with its next line.
    ASSERT_TRUE(runUntil([&] { return loaded_; })) << "the page never loaded";
  }

  // The context menu of a right click on the word, as the page would show it.
  const Menu* rightClickOnTheWord() {
    // Dropped first so that the wait below ends with this click's menu and not an older one. The
    // pointer returned is therefore good only until the next call.
    menu_.reset();
    run("document.getElementById('t').focus(), 'ok'");
    // The search waits for a visible window with exactly this title; %1 is the first one found,
    // the point is counted from its corner, and button 3 is the right one.
    const std::string command =
        "xdotool search --sync --onlyvisible --name '^" + title() + "$' mousemove --window %1 40 30 click 3";
    GError* error = nullptr;
    gint status = 0;
    // This blocks until xdotool ends, and the main loop does not run meanwhile. The click is
    // handled only in the wait that follows.
    EXPECT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, &error))
        << (error != nullptr ? error->message : "");
    g_clear_error(&error);
    EXPECT_TRUE(runUntil([&] { return menu_ != nullptr; })) << "no context menu";
    return menu_.get();
  }

  // The window's title, for xdotool to find it by.
  static std::string title() { return "orvia-spelling-" + std::to_string(::getpid()); }

  // Runs a script to its end by turning the main loop until the coroutine sets the flag. A failure
  // comes back as text starting with "error: ", so a comparison with an expected value simply
  // fails and shows the reason.
  std::string run(const std::string& script) {
    Result<ScriptValue> out = Error{"not run"};
    bool done = false;
    scope_.spawn(
        [](BrowserViewController& c, std::string s, Result<ScriptValue>& o, bool& d) -> Task<void> {
          o = co_await c.runScript(std::move(s));
          d = true;
        }(*controller_, script, out, done),
        "script");
    EXPECT_TRUE(runUntil([&] { return done; }));
    return out ? out.value().text : "error: " + out.error();
  }

  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer data) noexcept {
    auto* self = static_cast<SpellingInWebKitTest*>(data);
    auto seen = std::make_unique<Menu>();
    for (GList* l = webkit_context_menu_get_items(menu); l != nullptr; l = l->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
      const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
      seen->actions.push_back(action);
      // Only the first guess is kept. The extra reference lets its action be used after the menu
      // and its items are gone.
      if (action == WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS && seen->firstGuess == nullptr)
        seen->firstGuess = G_ACTION(g_object_ref(webkit_context_menu_item_get_gaction(item)));
    }
    // Set after the whole menu has been read, since a non-null menu_ is what rightClickOnTheWord
    // waits for.
    self->menu_ = std::move(seen);
    // FALSE lets the engine go on and show its menu as usual.
    return FALSE;
  }

  // Declared first and so destroyed last: the task scope and the profile are both built on this
  // executor.
  GlibExecutor executor_;
  TaskScope scope_{executor_};
  std::filesystem::path folder_;
  std::unique_ptr<WebKitProfile> profile_;
  std::unique_ptr<webkit_tests::LoopbackServer> server_;
  std::unique_ptr<BrowserView> view_;
  std::shared_ptr<BrowserViewController> controller_;
  GtkWidget* window_ = nullptr;
  bool loaded_ = false;
  std::unique_ptr<Menu> menu_;
};

TEST_F(SpellingInWebKitTest, AMisspeltWordGetsSpanishCorrectionsInTheContextMenu) {
  open("ezcuela");
  const Menu* menu = rightClickOnTheWord();
  ASSERT_NE(menu, nullptr);
  // The menu offers to ignore a spelling only for a word marked as wrong, so this item serves as
  // the sign of a misspelling in both tests.
  EXPECT_TRUE(menu->has(WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING)) << "the word was not taken as misspelt";
  EXPECT_TRUE(menu->has(WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING));
  ASSERT_NE(menu->firstGuess, nullptr) << "no correction offered";
  g_action_activate(menu->firstGuess, nullptr);
  // The correction reaches the text area some time after the action, so the value is polled until
  // "ezcuela" has become "escuela".
  EXPECT_TRUE(runUntil([&] { return run("document.getElementById('t').value") == "escuela"; }))
      << run("document.getElementById('t').value");
}

TEST_F(SpellingInWebKitTest, WordsAreCheckedInSpanish) {
  const struct {
    const char* word;
    bool misspelt;
  } cases[] = {
      {"escuela", false},
      {"cumpleaños", false},
      // Known to the English dictionary that is also installed, not to the Spanish one.
      {"school", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    open(c.word);
    const Menu* menu = rightClickOnTheWord();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->has(WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING), c.misspelt);
    // The windows of all words share one title, so the old one has to go before xdotool searches
    // again. window_ is cleared so that TearDown does not destroy it twice, and loaded_ so that
    // the next open really waits for its page.
    view_.reset();
    gtk_window_destroy(GTK_WINDOW(window_));
    window_ = nullptr;
    loaded_ = false;
  }
}

TEST(SpellingLanguageInWebKitTest, WithoutALanguageInTheLocaleTheDictionaryIsSpanish) {
  // The test runs with LC_ALL=C.UTF-8 (cmake/tests.cmake).
  EXPECT_EQ(enableSpellChecking(), "es_ES");
  WebKitWebContext* context = webkit_web_context_get_default();
  EXPECT_TRUE(webkit_web_context_get_spell_checking_enabled(context));
  const gchar* const* languages = webkit_web_context_get_spell_checking_languages(context);
  ASSERT_NE(languages, nullptr);
  EXPECT_STREQ(languages[0], "es_ES");
  // The list ends with a null entry, so this checks that Spanish is the only language set.
  EXPECT_EQ(languages[1], nullptr);
}

}  // namespace
}  // namespace orvia::webkit
