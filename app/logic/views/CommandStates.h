#pragma once
// The toolbar and menus, asked to work out again which commands are enabled.
namespace korvane::app {

class CommandStates {
 public:
  virtual ~CommandStates() = default;
  virtual void revalidateCommands() = 0;
};

}  // namespace korvane::app
