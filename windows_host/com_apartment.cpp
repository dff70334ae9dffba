#include "com_apartment.h"

#include <objbase.h>

// S_FALSE (already a single-threaded apartment) counts too and must be
// balanced like S_OK.
ComApartment::ComApartment() : initialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

ComApartment::~ComApartment() {
  if (initialised) {
    CoUninitialize();
  }
}
