// korvane-relaunch EXECUTABLE PID: waits until process PID has ended, then
// starts EXECUTABLE again (in place of this helper). The monitor starts it
// when the main application asks it to restart, and then quits.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kPatienceMs = 60'000;  // a monitor that does not end by then is not restarted

bool parsePid(std::string_view text, pid_t& pid) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) return false;
  pid = value;
  return true;
}

bool isExecutableFile(const std::string& path) {
  struct stat info = {};
  return !path.empty() && path[0] == '/' && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// True once the process has ended (or never was), false when it outlasted our patience.
bool waitForEnd(pid_t pid) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd ended{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&ended, 1, kPatienceMs);
  } while (ready < 0 && errno == EINTR);
  close(fd);
  return ready > 0;
}

}  // namespace

int main(int argc, char** argv) {
  pid_t pid = 0;
  if (argc != 3 || !parsePid(argv[2], pid)) {
    std::fputs("usage: korvane-relaunch EXECUTABLE PID\n", stderr);
    return 2;
  }
  const std::string executable = argv[1];
  if (!isExecutableFile(executable)) {
    std::fprintf(stderr, "korvane-relaunch: %s is not an executable file\n", executable.c_str());
    return 2;
  }
  if (!waitForEnd(pid)) {
    std::fprintf(stderr, "korvane-relaunch: process %d did not end within a minute; not restarting\n", pid);
    return 1;
  }
  char* const args[] = {argv[1], nullptr};
  execv(executable.c_str(), args);
  std::fprintf(stderr, "korvane-relaunch: cannot start %s: %s\n", executable.c_str(), std::strerror(errno));
  return 1;
}
