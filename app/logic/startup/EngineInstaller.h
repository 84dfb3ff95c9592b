#pragma once
// Sets up the per-user engine (the engine installer program) without blocking
// the main thread: its output arrives line by line, then whether it succeeded.
#include <functional>
#include <string>

namespace korvane::app {

class EngineInstaller {
 public:
  using Output = std::function<void(const std::string& line)>;
  using Finished = std::function<void(bool succeeded)>;
  virtual ~EngineInstaller() = default;
  // Both callbacks run on the main thread.
  virtual void install(Output output, Finished finished) = 0;
};

}  // namespace korvane::app
