#pragma once
// Keeps an infected list in step with the quarantine folder when items leave
// it by other means than this list (the Quarantine window of either program):
// a quarantined row whose held item is gone reads as put back when its item
// is at the found place again, and leaves the list when it is not (deleted,
// or restored elsewhere). Rows whose move is under way are left alone.
// Main thread, like every change of the list.
namespace korvane::core {

class InfectedFileActions;

// Answers how many rows changed.
int followQuarantine(InfectedFileActions& actions);

}  // namespace korvane::core
