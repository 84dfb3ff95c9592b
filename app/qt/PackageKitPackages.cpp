/*
 * Passes both package requests on to the installer it owns and moves the callbacks along with
 * them.
 */
#include "app/qt/PackageKitPackages.h"

#include "desktop/install/PackageKitInstaller.h"

namespace korvane::app {

PackageKitPackages::PackageKitPackages() : installer_(std::make_unique<desktop::PackageKitInstaller>()) {}

// Defined here because unique_ptr needs the complete installer type to delete it.
PackageKitPackages::~PackageKitPackages() = default;

void PackageKitPackages::checkAvailable(Available answer) { installer_->checkAvailable(std::move(answer)); }

void PackageKitPackages::install(const std::vector<std::string>& packages, Status status, Done done) {
  installer_->install(packages, std::move(status), std::move(done));
}

}  // namespace korvane::app
