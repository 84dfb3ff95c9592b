#pragma once
// The application as a process: ending it, and starting it afresh.
namespace korvane::app {

class AppLifecycle {
 public:
  virtual ~AppLifecycle() = default;
  // Ends the event loop; the program then saves and exits.
  virtual void quit() = 0;
  // Ends like quit() and starts this program again (a new engine cannot be
  // found by the running one, which has tried every engine folder once).
  virtual void relaunch() = 0;
};

}  // namespace korvane::app
