#pragma once
// The distribution's package installer (PackageKit), for the ClamAV packages
// the engine set-up needs. Answers come on the main thread.
#include <functional>
#include <string>
#include <vector>

namespace korvane::app {

class SystemPackages {
 public:
  using Available = std::function<void(bool available)>;
  using Status = std::function<void(const std::string& line)>;
  using Done = std::function<void(bool ok, const std::string& error)>;
  virtual ~SystemPackages() = default;
  virtual void checkAvailable(Available answer) = 0;
  virtual void install(const std::vector<std::string>& packages, Status status, Done done) = 0;
};

}  // namespace korvane::app
