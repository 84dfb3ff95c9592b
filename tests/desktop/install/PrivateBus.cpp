/*
 * Starts a dbus-daemon from a configuration written to a temporary folder and learns its address
 * from the line it prints on a pipe. The constructor blocks until that line is complete, the
 * daemon exits or a wait runs out; the destructor ends the daemon and reaps it.
 */
#include "tests/desktop/install/PrivateBus.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace korvane::test {

PrivateBus::PrivateBus() {
  const std::string config = folder_ / "bus.conf";
  writeFile(config,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>system</type>\n"
            "  <listen>unix:dir=" +
                folder_.path() +
                "</listen>\n"
                "  <auth>EXTERNAL</auth>\n"
                "  <policy context=\"default\">\n"
                "    <allow user=\"*\"/>\n"
                "    <allow own=\"*\"/>\n"
                "    <allow send_destination=\"*\"/>\n"
                "    <allow receive_sender=\"*\"/>\n"
                "  </policy>\n"
                "</busconfig>\n");
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both pipe ends are close-on-exec, but the duplicate on stdout is not, so it is the one the
  // daemon keeps.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string configArgument = "--config-file=" + config;
  std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configArgument.c_str()),
                             const_cast<char*>("--nofork"), const_cast<char*>("--print-address"), nullptr};
  // After a failure pid_ must be -1: the read loop and the destructor both test it.
  if (posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a daemon that exits early gives end of file at once
  // instead of a 10 s wait.
  close(out[1]);
  std::string line;
  char c = 0;
  while (pid_ > 0) {
    pollfd waiting{out[0], POLLIN, 0};
    // The 10 s limit applies to each byte, not to the whole line.
    if (poll(&waiting, 1, 10000) <= 0 || read(out[0], &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  close(out[0]);
  address_ = line;
}

PrivateBus::~PrivateBus() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

QDBusConnection PrivateBus::connect(const QString& name) const {
  return QDBusConnection::connectToBus(QString::fromStdString(address_), name);
}

}  // namespace korvane::test
