/*
 * Checks who is asked, how often, and what happens when a page or the gate goes away in the middle
 * of a question. HeldPrompt keeps questions open so that a test can look at the state between
 * asking and answering. In the fixture, request spawns decide and runs the loop until nothing more
 * can move; an empty optional then means that the request still waits. Tests answer by index, in
 * the order in which the questions were asked.
 */
#include "app/browser/permission_gate.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/testing/manual_executor.h"

namespace orvia {
namespace {

// Holds each question open until the test answers it.
class HeldPrompt final : public PermissionPrompt {
 public:
  struct Question {
    std::string host;
    std::vector<std::string> what;
  };
  // This list and the next grow together, so index i in one is question i in the other. Neither
  // shrinks: an abandoned question keeps its place.
  std::vector<Question> asked;
  std::vector<Resolver<PermissionAnswer>> open;
  Task<PermissionAnswer> ask(std::string host, std::vector<std::string> what) override {
    asked.push_back({std::move(host), std::move(what)});
    Async<PermissionAnswer> answer;
    open.push_back(answer.resolver());
    co_return co_await std::move(answer);
  }
};

class PermissionGateTest : public ::testing::Test {
 protected:
  // The result is a reference into a deque, whose elements stay put as more are added at the end;
  // a vector could move them under a coroutine that has yet to write.
  std::optional<bool>& request(const std::string& origin, std::vector<std::string> resources = {"camera"}) {
    auto& out = answers.emplace_back();
    // The lambda captures nothing: a coroutine's captures live in the lambda object, which is gone
    // after this statement, while its parameters live in the frame.
    scope.spawn(
        [](PermissionGate& g, PermissionRequest r, std::optional<bool>& o) -> Task<void> {
          o = co_await g.decide(std::move(r));
        }(gate, PermissionRequest{origin, std::move(resources)}, out),
        "permission");
    loop.runUntilIdle();
    return out;
  }
  void answer(std::size_t i, PermissionAnswer a) {
    prompt.open.at(i).resolve(a);
    loop.runUntilIdle();
  }

  testing::ManualExecutor loop;
  HeldPrompt prompt;
  PermissionGate gate{
      {[](const std::string& host) { return host == "app.orviaaula.com" || host.ends_with(".orviaaula.com"); },
       &prompt}};
  std::deque<std::optional<bool>> answers;
  // Last, so that questions still open end before the gate and the answers.
  TaskScope scope{loop};
};

TEST_F(PermissionGateTest, PlatformPagesAreGrantedAndOthersAreAskedOncePerHost) {
  struct Case {
    const char* origin;
    std::optional<bool> atOnce;  // none: a question is shown
  };
  // The third host is lower-cased and loses its port before the trusted check. The fourth only
  // begins with the platform's name, so the suffix test fails and the user is asked.
  const Case cases[] = {
      {"https://app.orviaaula.com", true},
      {"https://meet.orviaaula.com", true},
      {"https://APP.orviaaula.com:443", true},
      {"https://orviaaula.com.evil.example", std::nullopt},
      {"null", false},
      {"", false},
      {"file:///home/u/x.html", false},
      {"data:text/html,hi", false},
  };
  for (const auto& c : cases) {
    const std::size_t before = prompt.asked.size();
    const auto& got = request(c.origin);
    if (c.atOnce) {
      EXPECT_EQ(got, c.atOnce) << c.origin;
      EXPECT_EQ(prompt.asked.size(), before) << c.origin;
    } else {
      EXPECT_FALSE(got.has_value()) << c.origin << ": waits for the user";
      EXPECT_EQ(prompt.asked.size(), before + 1) << c.origin;
    }
  }
  ASSERT_EQ(prompt.asked.size(), 1u);
  EXPECT_EQ(prompt.asked[0].host, "orviaaula.com.evil.example");
  EXPECT_EQ(prompt.asked[0].what, std::vector<std::string>{"la cámara"});
}

TEST_F(PermissionGateTest, AnAnswerHoldsForItsHostAndConcurrentRequestsShareOneQuestion) {
  auto& first = request("https://video.example", {"camera", "microphone"});
  // Another port is still the same host, so this request joins the open question, which keeps the
  // resources of the first.
  auto& second = request("https://video.example:8443", {"microphone"});
  auto& other = request("https://maps.example", {"geolocation"});
  ASSERT_EQ(prompt.asked.size(), 2u) << "one question per host, however many requests";
  EXPECT_EQ(prompt.asked[0].what, (std::vector<std::string>{"la cámara", "el micrófono"}));
  answer(0, PermissionAnswer::Allow);
  EXPECT_EQ(first, true);
  EXPECT_EQ(second, true);
  EXPECT_EQ(request("https://video.example", {"display"}), true) << "remembered";
  EXPECT_EQ(prompt.asked.size(), 2u);

  // A dialog closed without an answer blocks, and is not asked again.
  answer(1, PermissionAnswer::Dismissed);
  EXPECT_EQ(other, false);
  EXPECT_EQ(request("https://maps.example", {"geolocation"}), false);
  EXPECT_EQ(prompt.asked.size(), 2u);
}

TEST_F(PermissionGateTest, AQuestionWhosePageWentAwayLeavesNobodyWaiting) {
  std::optional<bool> first;
  {
    TaskScope closing{loop};
    PermissionRequest camera{"https://video.example", std::vector<std::string>{"camera"}};
    closing.spawn(
        [](PermissionGate& g, PermissionRequest r, std::optional<bool>& o) -> Task<void> {
          o = co_await g.decide(std::move(r));
        }(gate, std::move(camera), first),
        "first");
    loop.runUntilIdle();
    ASSERT_EQ(prompt.asked.size(), 1u);
  }  // its tab closed
  // Leaving the block ended the waiting coroutine, whose cleanup removed the host's entry, so this
  // request opens a second question.
  auto& second = request("https://video.example");
  EXPECT_EQ(second, std::nullopt);
  EXPECT_EQ(prompt.asked.size(), 2u) << "the host is asked again, not left waiting on a question nobody sees";
  // Index 1, as the abandoned question still holds index 0.
  answer(1, PermissionAnswer::Block);
  EXPECT_EQ(second, false);
  // Its coroutine ended before the assignment, so not even a no arrives.
  EXPECT_EQ(first, std::nullopt);
}

TEST(PermissionGateAloneTest, AGateThatGoesFirstLeavesItsOpenQuestionsHarmless) {
  testing::ManualExecutor loop;
  HeldPrompt prompt;
  // Declared outside the block, so the gate is destroyed while the coroutine is still suspended in
  // decide.
  TaskScope scope{loop};
  std::optional<bool> out;
  {
    PermissionGate gate{{[](const std::string&) { return false; }, &prompt}};
    PermissionRequest camera{"https://x.test", std::vector<std::string>{"camera"}};
    scope.spawn(
        [](PermissionGate& g, PermissionRequest r, std::optional<bool>& o) -> Task<void> {
          o = co_await g.decide(std::move(r));
        }(gate, std::move(camera), out),
        "open");
    loop.runUntilIdle();
    ASSERT_EQ(prompt.asked.size(), 1u);
  }
  // Ending the coroutine now runs its cleanup, which must see the cleared flag and leave the
  // gate's map alone.
  scope.cancelAll();
  EXPECT_EQ(out, std::nullopt);
}

TEST(PermissionGateAloneTest, WithoutAPromptOnlyTrustedPagesGetAnything) {
  testing::ManualExecutor loop;
  TaskScope scope{loop};
  // Without a prompt, a host that isn't trusted is refused at once instead of being left to wait.
  PermissionGate gate{{[](const std::string& host) { return host == "app.test"; }, nullptr}};
  std::optional<bool> trusted;
  std::optional<bool> other;
  auto decide = [](PermissionGate& g, PermissionRequest request, std::optional<bool>& r) -> Task<void> {
    r = co_await g.decide(std::move(request));
  };
  const std::vector<std::string> camera{"camera"};
  scope.spawn(decide(gate, PermissionRequest{"http://app.test", camera}, trusted), "trusted");
  scope.spawn(decide(gate, PermissionRequest{"https://x.test", camera}, other), "other");
  loop.runUntilIdle();
  EXPECT_EQ(trusted, true);
  EXPECT_EQ(other, false);
}

}  // namespace
}  // namespace orvia
