#pragma once
// The distribution's package installer through PackageKit on the system bus.
#include <memory>

#include "app/logic/startup/SystemPackages.h"

namespace korvane::desktop {
class PackageKitInstaller;
}

namespace korvane::app {

class PackageKitPackages final : public SystemPackages {
 public:
  PackageKitPackages();
  ~PackageKitPackages() override;

  void checkAvailable(Available answer) override;
  void install(const std::vector<std::string>& packages, Status status, Done done) override;

 private:
  std::unique_ptr<desktop::PackageKitInstaller> installer_;
};

}  // namespace korvane::app
