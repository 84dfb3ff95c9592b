/*
 * Starts xdg-open as a detached child and later reads its exit status without blocking. start
 * returns the child's pid, which the caller keeps and passes to verdictIfEnded until that gives an
 * answer; nothing else here reaps the child.
 */
#include "platform/base/DesktopOpener.h"

#include "platform/base/ProgramSearch.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace korvane::opener {

Started start(const std::string& argument) {
  const std::string program = programs::find("xdg-open");
  if (program.empty()) return {0, "no xdg-open on PATH"};
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return {0, std::strerror(errno)};
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return {0, std::strerror(errno)};
  }
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Default signal handling and mask, whatever the caller set for itself.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // The mask and default set above take effect only with their flags named here.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // argv needs writable char pointers, so it points into local copies that last until posix_spawn
  // has returned.
  std::string programCopy = program;
  std::string argumentCopy = argument;
  char* argv[] = {programCopy.data(), argumentCopy.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return {0, program + ": " + std::strerror(error)};
  return {pid, {}};
}

// pid must come from a successful start: waitpid takes 0 as any child in the caller's process
// group. Stop asking after an answer, since the child is then reaped.
std::optional<bool> verdictIfEnded(pid_t pid, int* exitCode) {
  int raw = 0;
  pid_t ended = 0;
  do {
    ended = waitpid(pid, &raw, WNOHANG);
  } while (ended < 0 && errno == EINTR);
  if (ended == 0) return std::nullopt;
  // exitCode is left untouched on this path.
  if (ended < 0) return true;  // reaped elsewhere (SIGCHLD ignored): nothing to say against it
  // A signal death follows the shell's numbering: SIGTERM, 15, gives 143, so it counts as failure.
  const int code = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  if (exitCode != nullptr) *exitCode = code;
  return code == 0;
}

}  // namespace korvane::opener
