// The package information of this build, from the same version source as
// the Windows version resource.
#pragma once

#include "app/platform/services.h"
#include "orvia_version.h"

namespace orvia {

class BuildPackageInfo final : public PackageInfoSource {
 public:
  Task<Result<PackageInfo>> load() override {
    co_return PackageInfo{ORVIA_PRODUCT_NAME_STRING, ORVIA_INTERNAL_NAME_STRING, ORVIA_VERSION_STRING,
                          ORVIA_BUILD_NUMBER_STRING};
  }
};

}  // namespace orvia
