/*
 * Spawns a program and gives each child its own detached thread, which blocks in waitpid() so the
 * caller does not. The exit code then travels back as an event queued to the application object,
 * and the callback runs there.
 */
#include "desktop/ProgramRunner.h"

#include <QCoreApplication>
#include <QPointer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace korvane::desktop {

std::optional<std::string> ProgramRunner::start(const std::string& program, const std::vector<std::string>& args,
                                                Finished finished, QObject* context, ProgramOptions options) {
  // The pointers borrow the caller's strings, which need to live only until the spawn call
  // returns.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (options.newSession) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int error = options.searchPath ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                                 : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number instead of setting errno.
  if (error != 0) return "cannot start " + program + ": " + std::strerror(error);

  QPointer<QObject> guard = context;
  // A null guard alone could mean either no context or a destroyed one; this flag tells them
  // apart.
  const bool guarded = context != nullptr;
  std::thread([pid, finished = std::move(finished), guard, guarded] {
    int status = 0;
    // A signal can interrupt the wait, and giving up then would leave the child unreaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!finished) return;
    // A program that calls exit(3) gives 3; one ended by SIGKILL gives -1.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto* app = QCoreApplication::instance();
    if (app == nullptr) return;
    QMetaObject::invokeMethod(
        app,
        [finished, guard, guarded, code] {
          // Tested inside the queued call rather than on the waiting thread, where the context
          // could vanish between the test and the callback.
          if (guarded && !guard) return;
          finished(code);
        },
        Qt::QueuedConnection);
  }).detach();
  return std::nullopt;
}

}  // namespace korvane::desktop
