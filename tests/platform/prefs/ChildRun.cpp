/*
 * Starts a program with its standard error on a pipe and later collects that text and the exit
 * status. startChild hands the read end to the caller; finishChild reads it to its end, closes it
 * and reaps the process. runChild does both in turn.
 */
#include "tests/platform/prefs/ChildRun.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvane::test {

pid_t startChild(const std::vector<std::string>& argv, int* stderrFd) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or the read in finishChild would never see the end of the
  // stream.
  close(pipeFds[1]);
  *stderrFd = pipeFds[0];
  return pid;
}

ChildResult finishChild(pid_t pid, int stderrFd) {
  ChildResult result;
  char buffer[4096];
  for (;;) {
    // Draining before waiting keeps a child with much output from blocking on a full pipe.
    const ssize_t n = read(stderrFd, buffer, sizeof buffer);
    if (n > 0) {
      result.standardError.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(stderrFd);
  // waitpid with -1 would wait for any child, so a failed start ends here.
  if (pid <= 0) return result;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}

ChildResult runChild(const std::vector<std::string>& argv) {
  int fd = -1;
  const pid_t pid = startChild(argv, &fd);
  return finishChild(pid, fd);
}

std::vector<std::string> asNobody(std::vector<std::string> argv) {
  std::vector<std::string> full = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

}  // namespace korvane::test
