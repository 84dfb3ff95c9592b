/*
 * Starts the probe with its standard output on a pipe and collects that output as whole lines. The
 * waiting methods poll through spinUntil, so the test's Qt events keep running and a probe can
 * talk to objects in the test itself. Reads and exit checks must therefore not block while
 * polling.
 */
#include "tests/desktop/ProbeProcess.h"

#include "tests/support/QtEventLoop.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvane::test {

std::string probePath() { return std::string(KORVANE_TEST_BUILD_DIR) + "/tests/bin/desktop_probe"; }

ProbeProcess::ProbeProcess(const std::vector<std::string>& arguments) {
  int pipeEnds[2];
  // Close-on-exec keeps both ends out of the child; the copy that adddup2 makes as descriptor 1
  // does not inherit the flag.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  const std::string program = probePath();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copy. Keeping this one open would stop the pipe from ever reporting its
  // end.
  close(pipeEnds[1]);
  output_ = pipeEnds[0];
  fcntl(output_, F_SETFL, O_NONBLOCK);
}

ProbeProcess::~ProbeProcess() {
  // The probe is reaped after the kill too, so no zombie is left behind.
  if (pid_ > 0 && !reap(false)) {
    kill(pid_, SIGKILL);
    reap(true);
  }
  if (output_ >= 0) close(output_);
}

bool ProbeProcess::reap(bool block) {
  if (pid_ <= 0) return true;
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child still runs, which counts as not reaped.
  pid_t got = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (got != pid_) return false;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  pid_ = 0;
  return true;
}

void ProbeProcess::readLines() {
  char buffer[4096];
  ssize_t got;
  while (output_ >= 0 && (got = read(output_, buffer, sizeof buffer)) > 0) pending_.append(buffer, std::size_t(got));
  std::size_t end;
  // An unfinished line stays in pending_: after "ab\ncd", "ab" is a line and "cd" waits for its
  // newline.
  while ((end = pending_.find('\n')) != std::string::npos) {
    lines_.push_back(pending_.substr(0, end));
    pending_.erase(0, end + 1);
  }
}

bool ProbeProcess::waitForLine(const std::string& line, std::chrono::milliseconds limit) {
  return spinUntil(
      [&] {
        readLines();
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
      },
      limit);
}

int ProbeProcess::waitForExit(std::chrono::milliseconds limit) {
  bool ended = spinUntil([&] { return reap(false); }, limit);
  // Picks up what the probe wrote just before it ended.
  readLines();
  return ended ? status_ : -1;
}

const std::vector<std::string>& ProbeProcess::lines() {
  readLines();
  return lines_;
}

}  // namespace korvane::test
