// Back, home and a system back request, on views that answer from a script.
#include "app/shell/back_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/shell/screen_state_test.h"

namespace orvia {
namespace {

using testing::FakeBrowserController;

constexpr const char* kSignIn = "https://accounts.google.com/o/oauth2/auth?client_id=7";

class BackHomeTest : public screen_state_test::StartedScreenTest {
 protected:
  void SetUp() override {
    start();
    ASSERT_EQ(state->tabs().size(), 1u);
    tab = state->tabs()[0];
    controller = std::make_shared<FakeBrowserController>();
    tab->controller = controller;
  }
  template <typename T>
  T await(Task<T> task) {
    std::optional<T> out;
    state->run([](Task<T> t, std::optional<T>& o) -> Task<void> { o = co_await std::move(t); }(std::move(task), out),
               "test");
    loop.runUntilIdle();
    EXPECT_TRUE(out.has_value());
    return out.value_or(T{});
  }
  void press(Task<void> task) {
    state->run(std::move(task), "test");
    loop.runUntilIdle();
  }
  // The view's calls, with the dialog script named.
  static std::vector<std::string> calls(const FakeBrowserController& c) {
    std::vector<std::string> out;
    for (const auto& call : c.calls)
      out.push_back(call == "script " + BackHome::modalClosingScript() ? "closeDialogs" : call);
    return out;
  }
  void pageAnswers(Result<ScriptValue> answer) {
    controller->scriptAnswers.insert_or_assign(BackHome::modalClosingScript(), std::move(answer));
  }
  bool loggedUnhandled() const {
    return std::any_of(log.begin(), log.end(), [](const auto& l) { return l.starts_with("Unhandled"); });
  }

  std::shared_ptr<TabData> tab;
  std::shared_ptr<FakeBrowserController> controller;
};

// ---- Back ---------------------------------------------------------------------

struct DialogAnswer {
  const char* name;
  Result<ScriptValue> answer;
  bool closed;
};

class DialogAnswerTest : public BackHomeTest, public ::testing::WithParamInterface<DialogAnswer> {};

TEST_P(DialogAnswerTest, AClosedDialogEndsThePressAnythingElseGoesBack) {
  pageAnswers(GetParam().answer);
  tab->canGoBack = true;
  EXPECT_EQ(await(state->backHome()._cerrarModalWeb()), GetParam().closed);
  controller->calls.clear();
  press(state->backHome()._navigateBack());
  const std::vector<std::string> expected =
      GetParam().closed ? std::vector<std::string>{"closeDialogs"} : std::vector<std::string>{"closeDialogs", "back"};
  EXPECT_EQ(calls(*controller), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DialogAnswerTest,
    ::testing::Values(DialogAnswer{"BooleanTrue", ScriptValue{ScriptValue::Kind::Boolean, "", true}, true},
                      DialogAnswer{"BooleanFalse", ScriptValue{ScriptValue::Kind::Boolean, "", false}, false},
                      DialogAnswer{"TextTrueAnyCase", ScriptValue{ScriptValue::Kind::Text, "TRUE", false}, true},
                      DialogAnswer{"OtherHoldingTrue", ScriptValue{ScriptValue::Kind::Other, "[true]", false}, true},
                      DialogAnswer{"TextWithoutTrue", ScriptValue{ScriptValue::Kind::Text, "cerrado", false}, false},
                      DialogAnswer{"Nothing", ScriptValue{}, false},
                      DialogAnswer{"ScriptFailed", Error{"ReferenceError: x"}, false}),
    [](const ::testing::TestParamInfo<DialogAnswer>& p) { return std::string(p.param.name); });

TEST_F(BackHomeTest, TheHistoryStepBelongsToTheTabShownAtThePress) {
  state->_addNewTab();
  const auto second = state->tabs()[1];
  auto secondController = std::make_shared<FakeBrowserController>();
  second->controller = secondController;
  second->canGoBack = true;
  state->_switchTab(tab->id);
  tab->canGoBack = true;
  controller->onScript = [&](const std::string&) { state->_switchTab(second->id); };
  press(state->backHome()._navigateBack());
  EXPECT_EQ(calls(*controller), (std::vector<std::string>{"closeDialogs", "back"}));
  EXPECT_TRUE(secondController->calls.empty());
}

TEST_F(BackHomeTest, WithoutHistoryBackLeavesOnlyASocialSignInPage) {
  struct Case {
    std::optional<std::string> shown;
    bool leaves;
  };
  for (const Case& c : {Case{kSignIn, true}, Case{"https://www.facebook.com/login.php", true},
                        Case{"https://app.orviaaula.com/sistema/x.php", false},
                        Case{"https://accounts.google.com.evil.example/", false}, Case{std::nullopt, false}}) {
    controller->calls.clear();
    controller->current = c.shown;
    tab->isLoading = false;
    tab->errorMessage = kSinConexion;
    tab->retryCount = 3;
    press(state->backHome()._navigateBack());
    const std::string shown = c.shown.value_or("");
    if (c.leaves) {
      EXPECT_EQ(calls(*controller), (std::vector<std::string>{"closeDialogs", "load https://plat.test"})) << shown;
      EXPECT_TRUE(logged("↩️ Atrapado en login social (" + shown + ") -> https://plat.test")) << shown;
      EXPECT_TRUE(tab->isLoading);
      EXPECT_FALSE(tab->errorMessage);
    } else {
      EXPECT_EQ(calls(*controller), std::vector<std::string>{"closeDialogs"}) << shown;
      EXPECT_FALSE(tab->isLoading);
      EXPECT_TRUE(tab->errorMessage);
    }
    EXPECT_EQ(tab->retryCount, 3) << "leaving a sign-in page keeps the retry count";
  }
}

TEST_F(BackHomeTest, HistoryLostDuringTheDialogScriptFallsToTheSignInEscape) {
  tab->canGoBack = true;
  controller->current = kSignIn;
  controller->onScript = [&](const std::string&) { tab->canGoBack = false; };
  press(state->backHome()._navigateBack());
  EXPECT_EQ(calls(*controller), (std::vector<std::string>{"closeDialogs", "load https://plat.test"}));
}

TEST_F(BackHomeTest, FailuresOfBackAreLoggedOrSwallowed) {
  tab->canGoBack = true;
  controller->failNextOperation = true;
  press(state->backHome()._navigateBack());
  EXPECT_TRUE(logged("❌ Error al volver [tab_1]: view gone"));

  tab->canGoBack = false;
  controller->current = kSignIn;
  controller->failNextOperation = true;
  EXPECT_FALSE(await(state->backHome()._salirDeLoginSocial())) << "a failed load of the base URL is no escape";
  EXPECT_FALSE(loggedUnhandled());
}

TEST_F(BackHomeTest, NoViewNoDialogsNoEscape) {
  tab->controller = nullptr;
  EXPECT_FALSE(await(state->backHome()._cerrarModalWeb()));
  EXPECT_FALSE(await(state->backHome()._salirDeLoginSocial()));
  press(state->backHome()._navigateBack());
  EXPECT_TRUE(controller->calls.empty());
}

TEST_F(BackHomeTest, ASystemBackRequestChangesNothing) {
  tab->canGoBack = true;
  controller->current = kSignIn;
  EXPECT_FALSE(await(state->backHome()._onWillPop()));
  EXPECT_TRUE(controller->calls.empty());
  EXPECT_EQ(state->tabs().size(), 1u);
}

// ---- Home ---------------------------------------------------------------------

struct HomeCase {
  const char* shown;
  const char* target;
};

class HomeTargetTest : public BackHomeTest, public ::testing::WithParamInterface<HomeCase> {};

TEST_P(HomeTargetTest, DashboardOnTheShownPlatformHostElseTheBaseUrl) {
  EXPECT_EQ(state->backHome().homeTarget(GetParam().shown), GetParam().target) << GetParam().shown;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, HomeTargetTest,
    ::testing::Values(
        HomeCase{"https://app.orviaaula.com/sistema/md_cursos/curso.php?id=4#tareas",
                 "https://app.orviaaula.com/sistema/md_dashboard/dashboard.php"},
        HomeCase{"https://sanjose.orviaaula.com:8443/x",
                 "https://sanjose.orviaaula.com:8443/sistema/md_dashboard/dashboard.php"},
        HomeCase{"https://orviaaula.com:443/x", "https://orviaaula.com/sistema/md_dashboard/dashboard.php"},
        HomeCase{"http://app.orviaaula.com:80/x", "http://app.orviaaula.com/sistema/md_dashboard/dashboard.php"},
        HomeCase{"http://app.orviaaula.com:0080/x", "http://app.orviaaula.com/sistema/md_dashboard/dashboard.php"},
        HomeCase{"http://app.orviaaula.com:443/x", "http://app.orviaaula.com:443/sistema/md_dashboard/dashboard.php"},
        HomeCase{"https://app.orviaaula.com:/x", "https://app.orviaaula.com/sistema/md_dashboard/dashboard.php"},
        HomeCase{"HTTPS://Curso.SanJose.OrviaAula.com/x",
                 "https://curso.sanjose.orviaaula.com/sistema/md_dashboard/dashboard.php"},
        HomeCase{"https://alumno:clave@app.orviaaula.com:8443/x",
                 "https://app.orviaaula.com:8443/sistema/md_dashboard/dashboard.php"},
        // Mended: only the platform has a dashboard.
        HomeCase{"https://pay.payphonetodoesposible.com/pagar?id=7", "https://plat.test"},
        HomeCase{"https://accounts.google.com/o/oauth2/auth", "https://plat.test"},
        HomeCase{"https://orviaaula.com.evil.example/", "https://plat.test"},
        HomeCase{"https://app.orviaaula.com:99999/x", "https://plat.test"},
        HomeCase{"https://app.orviaaula.com:8a/x", "https://plat.test"}, HomeCase{"about:blank", "https://plat.test"},
        HomeCase{"/sistema/relativa.php", "https://plat.test"}, HomeCase{"", "https://plat.test"}));

TEST_F(BackHomeTest, HomeLoadsTheTargetAndClearsTheTabsErrorState) {
  controller->current = "https://sanjose.orviaaula.com:8443/sistema/x.php";
  tab->isLoading = false;
  tab->errorMessage = kSinConexion;
  tab->retryCount = 4;
  press(state->backHome()._irInicio());
  EXPECT_EQ(controller->calls,
            std::vector<std::string>{"load https://sanjose.orviaaula.com:8443/sistema/md_dashboard/dashboard.php"});
  EXPECT_TRUE(tab->isLoading);
  EXPECT_FALSE(tab->errorMessage);
  EXPECT_EQ(tab->retryCount, 0);
}

TEST_F(BackHomeTest, HomeReadsTheTabsUrlWhenTheViewNamesNone) {
  controller->current.reset();
  tab->url = "https://app.orviaaula.com:8443/sistema/x.php";
  press(state->backHome()._irInicio());
  tab->url.clear();
  press(state->backHome()._irInicio());
  EXPECT_EQ(controller->calls,
            (std::vector<std::string>{"load https://app.orviaaula.com:8443/sistema/md_dashboard/dashboard.php",
                                      "load https://plat.test"}));
}

TEST_F(BackHomeTest, HomeOnATabWithoutAViewOpensASecondTab) {
  tab->controller = nullptr;
  tab->url = "https://app.orviaaula.com:8443/sistema/x.php";
  press(state->backHome()._irInicio());
  ASSERT_EQ(state->tabs().size(), 2u);
  EXPECT_EQ(state->tabs()[0], tab);
  EXPECT_EQ(state->activeTabId(), state->tabs()[1]->id);
  EXPECT_EQ(state->tabs()[1]->url, "https://app.orviaaula.com:8443/sistema/md_dashboard/dashboard.php");
}

TEST_F(BackHomeTest, AFailedHomeLoadIsLoggedAndEndsNothing) {
  controller->current = "https://app.orviaaula.com/x";
  controller->failNextOperation = true;
  press(state->backHome()._irInicio());
  EXPECT_TRUE(logged("❌ Error al ir al inicio [tab_1]: view gone"));
  EXPECT_FALSE(loggedUnhandled());
}

TEST_F(BackHomeTest, HomeDoesNothingOnceTheScreenIsGone) {
  state->dispose();
  tab->controller = nullptr;
  press(state->backHome()._irInicio());
  tab->controller = controller;
  press(state->backHome()._irInicio());
  EXPECT_EQ(state->tabs().size(), 1u);
  EXPECT_TRUE(controller->calls.empty());
}

}  // namespace
}  // namespace orvia
