#include "debug_console.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// The C runtime as far as binding the streams goes: a failed reopen leaves
// the stream closed, and duplicating a closed stream's descriptor is what
// ends the process on Windows.
class FakeRuntime {
 public:
  FakeRuntime(bool outputReopens, bool errorReopens) : outputReopens_(outputReopens), errorReopens_(errorReopens) {}

  StandardStreamCalls Calls() {
    return StandardStreamCalls{
        [this](FILE* stream) {
          reopened.push_back(stream);
          const bool succeeded = stream == stdout ? outputReopens_ : errorReopens_;
          if (!succeeded) {
            closed_.insert(stream);
          }
          return succeeded;
        },
        [this](int descriptor) {
          duplicated.push_back(descriptor);
          duplicatedClosedOutput = duplicatedClosedOutput || closed_.count(stdout) != 0;
        },
    };
  }

  std::vector<FILE*> reopened;
  std::vector<int> duplicated;
  bool duplicatedClosedOutput = false;

 private:
  bool outputReopens_;
  bool errorReopens_;
  std::set<FILE*> closed_;
};

}  // namespace

TEST(DebugConsole, FallsBackOnlyToAnOpenStandardOutput) {
  const struct {
    bool outputReopens;
    bool errorReopens;
    std::vector<int> duplicated;
  } cases[] = {
      {true, true, {}},
      {true, false, {2}},
      {false, true, {}},
      {false, false, {}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(::testing::Message() << "stdout " << testCase.outputReopens << ", stderr " << testCase.errorReopens);
    FakeRuntime runtime(testCase.outputReopens, testCase.errorReopens);
    BindStandardStreams(runtime.Calls());
    EXPECT_EQ(runtime.reopened, (std::vector<FILE*>{stdout, stderr}));
    EXPECT_EQ(runtime.duplicated, testCase.duplicated);
    EXPECT_FALSE(runtime.duplicatedClosedOutput);
  }
}
