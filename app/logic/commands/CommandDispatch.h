#pragma once
// Every command of the menus and the toolbar goes to the controller's method
// of that name. Copy and Select All belong to the focused list or console and
// are carried out by the window itself.
#include "app/logic/commands/CommandTable.h"
#include "app/logic/commands/WindowCommands.h"

namespace korvane::app {

class AppController;

// False for the commands the controller does not carry out (Copy, Select All).
bool performCommand(AppController& controller, Command command, CommandSender sender);

}  // namespace korvane::app
