#pragma once
// How the file actions reach the user when something fails: the system beep,
// and a line for the program's console. A program without a console leaves
// explain empty (its policy asks for no messages anyway).
#include <string>

namespace korvane::core {

class InfectedActionFeedback {
 public:
  virtual ~InfectedActionFeedback() = default;
  virtual void beep() = 0;
  // Text appended to the console as it is (it carries its own line break, if any).
  virtual void explain(const std::string& text) = 0;
};

}  // namespace korvane::core
