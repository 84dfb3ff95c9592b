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
// The clamd that the pid file of the engine configured at clamdConfig names,
// when that pid is still a clamd of this user (it left the tree when it went
// into the background); 0 otherwise.
pid_t ourClamd(const std::string& clamdConfig);
// SIGKILL to that clamd, by its pid, when there is one.
void killOurClamd(const std::string& clamdConfig);
bool isGone(pid_t pid);  // ended, or a zombie waiting for its parent

}  // namespace korvane::test
