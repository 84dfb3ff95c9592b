#pragma once
// What the runner asks of the desktop when it is done: open a log with the
// user's default application, or sound the alert when that cannot be done.
#include <string>

namespace korvane::runner {

class DesktopActions {
 public:
  virtual ~DesktopActions() = default;
  // True when the desktop accepted the file.
  virtual bool openWithDefaultApplication(const std::string& path) = 0;
  virtual void alertSound() = 0;
};

}  // namespace korvane::runner
