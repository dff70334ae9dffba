// Shared by the stand-in engine and the tests: what COM is on the calling
// thread, found by asking for a single-threaded apartment and giving back
// whatever that asking took.
#ifndef ORVIA_HOST_TESTING_COM_APARTMENT_PROBE_H_
#define ORVIA_HOST_TESTING_COM_APARTMENT_PROBE_H_

#include <objbase.h>

#include <string>

namespace testing_support {

// "sta", "mta" or "none".
inline std::string ThreadComApartment() {
  const HRESULT probe = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(probe)) {
    CoUninitialize();
  }
  if (probe == S_FALSE) {
    return "sta";
  }
  return probe == S_OK ? "none" : "mta";
}

}  // namespace testing_support

#endif  // ORVIA_HOST_TESTING_COM_APARTMENT_PROBE_H_
