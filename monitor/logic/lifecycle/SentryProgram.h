#pragma once
// What the monitor's lifecycle asks of the program around it.
#include <string>

namespace korvane::monitor {

class SentryProgram {
 public:
  virtual ~SentryProgram() = default;
  // Ends the program once the current call returns.
  virtual void terminate() = 0;
  // Starts the relaunch helper on this process (it starts the monitor again
  // once this process has ended); false when it could not be started.
  virtual bool startRelauncher() = 0;
  // Whether a program owns the name on the session bus.
  virtual bool busNameHasOwner(const std::string& name) = 0;
};

}  // namespace korvane::monitor
