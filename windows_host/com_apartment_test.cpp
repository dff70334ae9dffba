#include "com_apartment.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <string>
#include <thread>

#include "testing/com_apartment_probe.h"

using testing_support::ThreadComApartment;

namespace {

enum class ThreadComBefore { Nothing, SingleThreaded, MultiThreaded };

struct Observed {
  std::string whileAlive;
  std::string afterwards;
  // After the thread has also undone its own initialisation.
  std::string atTheEnd;
};

// On a thread of its own, so no other test's COM use counts.
Observed ObserveOnNewThread(ThreadComBefore before) {
  Observed observed;
  std::thread([&] {
    HRESULT own = E_FAIL;
    if (before != ThreadComBefore::Nothing) {
      own = CoInitializeEx(nullptr,
                           before == ThreadComBefore::SingleThreaded ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
    }
    {
      const ComApartment apartment;
      observed.whileAlive = ThreadComApartment();
    }
    observed.afterwards = ThreadComApartment();
    if (SUCCEEDED(own)) {
      CoUninitialize();
    }
    observed.atTheEnd = ThreadComApartment();
  }).join();
  return observed;
}

}  // namespace

TEST(ComApartment, InitialisesForItsLifeAndUndoesExactlyWhatItDid) {
  const struct {
    ThreadComBefore before;
    Observed expected;
  } cases[] = {
      {ThreadComBefore::Nothing, {"sta", "none", "none"}},
      // Its own count on top of the thread's, given back on its own.
      {ThreadComBefore::SingleThreaded, {"sta", "sta", "none"}},
      // It cannot have its apartment, and leaves the thread's alone.
      {ThreadComBefore::MultiThreaded, {"mta", "mta", "none"}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(static_cast<int>(testCase.before));
    const Observed observed = ObserveOnNewThread(testCase.before);
    EXPECT_EQ(observed.whileAlive, testCase.expected.whileAlive);
    EXPECT_EQ(observed.afterwards, testCase.expected.afterwards);
    EXPECT_EQ(observed.atTheEnd, testCase.expected.atTheEnd);
  }
}
