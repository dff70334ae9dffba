/*
 * Checks the filtering, the block reading and the command building on small literal environments,
 * comparing whole results so that order counts too.
 */
#include "app/platform/user_environment.h"

#include <gtest/gtest.h>

namespace orvia {
namespace {

TEST(UserEnvironmentTest, TheDesktopsActivationTokenStaysWithTheClient) {
  // The last entry only begins like a removed name and must stay, so names are compared whole.
  const Environment start = {"HOME=/home/ana", "XDG_ACTIVATION_TOKEN=abc", "LANGUAGE=es_EC:es",
                             "DESKTOP_STARTUP_ID=xyz", "XDG_ACTIVATION_TOKEN_X=kept"};
  EXPECT_EQ(userEnvironmentFrom(start),
            (Environment{"HOME=/home/ana", "LANGUAGE=es_EC:es", "XDG_ACTIVATION_TOKEN_X=kept"}));
}

TEST(UserEnvironmentTest, ReadsTheKernelsBlock) {
  using namespace std::string_literals;
  // The "s" suffix keeps the NULs inside the text; a plain literal would end at the first one.
  EXPECT_EQ(environmentFromBlock("A=1\0B=x=y\0"s), (Environment{"A=1", "B=x=y"}));
  // Text without "=", an entry without a name and the empty one between two NULs are dropped,
  // while "C=" stays as a variable set to nothing.
  EXPECT_EQ(environmentFromBlock("A=1\0no-equals\0=nameless\0\0C=\0"s), (Environment{"A=1", "C="}));
  EXPECT_EQ(environmentFromBlock("A=unterminated"s), (Environment{"A=unterminated"}));
  EXPECT_TRUE(environmentFromBlock("").empty());
}

TEST(UserEnvironmentTest, ACommandTheToolkitStartsGetsTheUsersValuesBack) {
  const Environment user = {"HOME=/home/ana", "LANGUAGE=es_EC:es", "PS1=50% 'ok'"};
  const Environment client = {"HOME=/home/ana", "LANGUAGE=en_US", "GSK_RENDERER=cairo", "PS1=50% 'ok'",
                              "GLIBC_TUNABLES=glibc.malloc.mmap_threshold=1048576"};
  const struct {
    Environment wanted, current;
    int depth;
    const char* command;
  } cases[] = {
      {user, user, 2, "evince --preview %f"},
      {user, client, 0, "env -u 'GSK_RENDERER' -u 'GLIBC_TUNABLES' 'LANGUAGE=es_EC:es' evince --preview %f"},
      {{"PS1=50% 'ok'"}, {}, 0, "env 'PS1=50% '\\''ok'\\''' evince --preview %f"},
      {{"PS1=50%"}, {}, 2, "env 'PS1=50%%%%' evince --preview %f"},
      {{}, {"A=1", "B=2"}, 1, "env -u 'A' -u 'B' evince --preview %f"},
  };
  // Only the added prefix has its percents doubled, so "%f" stays as it is: at depth 2, "50%"
  // becomes "50%%" and then "50%%%%".
  for (const auto& c : cases) {
    EXPECT_EQ(commandInEnvironment("evince --preview %f", c.wanted, c.current, c.depth), c.command);
  }
}

}  // namespace
}  // namespace orvia
