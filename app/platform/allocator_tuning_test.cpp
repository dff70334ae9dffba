#include "app/platform/allocator_tuning.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvia {
namespace {

struct TunablesCase {
  std::optional<std::string> user;  // what the client was started with
  std::string engine;               // what its engine processes get
};

class AllocatorTuningTest : public ::testing::TestWithParam<TunablesCase> {};

TEST_P(AllocatorTuningTest, EngineProcessesGetTheFixedThresholdAndUserProgramsGetTheUsersValueBack) {
  const auto& c = GetParam();
  const auto user = c.user ? std::optional<std::string_view>(*c.user) : std::nullopt;
  const std::string engine = tunablesForEngineProcesses(user);
  EXPECT_EQ(engine, c.engine);
  // An empty value means nothing to glibc, like an unset one.
  const auto expectedBack = c.user && !c.user->empty() ? c.user : std::nullopt;
  EXPECT_EQ(tunablesForUserPrograms(engine), expectedBack);
}

INSTANTIATE_TEST_SUITE_P(
    Values, AllocatorTuningTest,
    ::testing::Values(TunablesCase{std::nullopt, "glibc.malloc.mmap_threshold=1048576"},
                      TunablesCase{"", "glibc.malloc.mmap_threshold=1048576"},
                      TunablesCase{"glibc.malloc.arena_max=2",
                                   "glibc.malloc.arena_max=2:glibc.malloc.mmap_threshold=1048576"},
                      // The user's own threshold wins, wherever it stands.
                      TunablesCase{"glibc.malloc.mmap_threshold=65536", "glibc.malloc.mmap_threshold=65536"},
                      TunablesCase{"glibc.malloc.mmap_threshold=65536:glibc.malloc.arena_max=2",
                                   "glibc.malloc.mmap_threshold=65536:glibc.malloc.arena_max=2"},
                      // A name that only begins like it is another tunable.
                      TunablesCase{"glibc.malloc.mmap_threshold_x=1",
                                   "glibc.malloc.mmap_threshold_x=1:glibc.malloc.mmap_threshold=1048576"}));

TEST(AllocatorTuningForUserProgramsTest, LeavesValuesItDidNotExtendAlone) {
  EXPECT_EQ(tunablesForUserPrograms(std::nullopt), std::nullopt);
  EXPECT_EQ(tunablesForUserPrograms("glibc.malloc.arena_max=2"), "glibc.malloc.arena_max=2");
  EXPECT_EQ(tunablesForUserPrograms("glibc.malloc.mmap_threshold=1048576:glibc.malloc.arena_max=2"),
            "glibc.malloc.mmap_threshold=1048576:glibc.malloc.arena_max=2");
}

}  // namespace
}  // namespace orvia
