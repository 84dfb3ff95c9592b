#pragma once
// Runs a program of the tests to its end, by argument vector, and collects
// its exit status and standard error.
#include <string>
#include <vector>

#include <sys/types.h>

namespace korvane::test {

struct ChildResult {
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string standardError;
};

// Starts the program (pid -1 when it cannot); finishChild() waits for it.
pid_t startChild(const std::vector<std::string>& argv, int* stderrFd);
ChildResult finishChild(pid_t pid, int stderrFd);
ChildResult runChild(const std::vector<std::string>& argv);

// The arguments that run argv as the unprivileged user "nobody".
std::vector<std::string> asNobody(std::vector<std::string> argv);

}  // namespace korvane::test
