#pragma once
// The desktop's workspace as the programs use it: open a file or URL with the
// user's default application, show files in the file manager, start another
// program of the suite.
#include <functional>
#include <string>
#include <vector>

namespace korvane::desktop {

class Workspace {
 public:
  // ok false: error says why (the opener was missing or reported failure).
  using Done = std::function<void(bool ok, const std::string& error)>;

  virtual ~Workspace() = default;

  // Opens a file (a path, bytes) or a URL ("https://...", "korvane://update").
  virtual void openFile(const std::string& path, Done done = {}) = 0;
  virtual void openUrl(const std::string& url, Done done = {}) = 0;

  // Shows the items selected in the file manager.
  virtual void reveal(const std::vector<std::string>& paths) = 0;

  // Starts executableName from the suite's program folder; false when it is
  // not there or cannot start.
  virtual bool launchSuiteProgram(const std::string& executableName, const std::vector<std::string>& args = {}) = 0;
};

}  // namespace korvane::desktop
