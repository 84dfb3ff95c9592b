#pragma once
// Finding and ending the processes a test's child program started, by id.
#include <string>
#include <sys/types.h>
#include <vector>

namespace korvane::test {

// Every process below root (children, their children, ...), from /proc;
// nothing for a root that is no started child (0 or 1).
std::vector<pid_t> descendantsOf(pid_t root);
// The first descendant whose executable is exactly path; 0 when none.
pid_t descendantRunning(pid_t root, const std::string& executable);
// Processes whose command line mentions text (for daemons that left the tree).
std::vector<pid_t> processesMentioning(const std::string& text);
bool isGone(pid_t pid);  // ended, or a zombie waiting for its parent

}  // namespace korvane::test
