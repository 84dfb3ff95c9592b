#pragma once
// The console: a running text of messages for the user.
#include <string>

namespace korvane::app {

class Console {
 public:
  virtual ~Console() = default;
  virtual void appendToConsole(const std::string& text) = 0;
  virtual void clearConsole() = 0;
};

}  // namespace korvane::app
