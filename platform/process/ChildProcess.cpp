#include "platform/process/ChildProcess.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace korvane::process {
namespace {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Asks for a pipe of bytes, halving down to the default when the system's
// limit for this user (/proc/sys/fs/pipe-max-size) is lower.
void enlargePipe(int fd, std::size_t bytes) {
  constexpr std::size_t kDefaultPipe = 64 * 1024;
  for (std::size_t size = bytes; size > kDefaultPipe; size /= 2) {
    if (fcntl(fd, F_SETPIPE_SZ, static_cast<int>(std::min<std::size_t>(size, 1u << 30))) >= 0) return;
  }
}

std::string errorText(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// A pidfd becomes readable when the child exits, so poll() wakes for the exit
// even while a grandchild still holds our pipes open.
int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  return -1;
}

ExitStatus statusFrom(int raw) {
  if (WIFSIGNALED(raw)) return {ExitStatus::Kind::Signaled, WTERMSIG(raw)};
  return {ExitStatus::Kind::Exited, WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
}

// The environment the child gets: ours, with each NAME=VALUE override replacing
// an inherited entry of that name or added after them.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& overrides) {
  std::vector<std::string> merged;
  for (char** entry = environ; entry && *entry; ++entry) merged.emplace_back(*entry);
  for (const auto& item : overrides) {
    const auto nameEnd = item.find('=');
    const std::string name = item.substr(0, nameEnd);
    bool replaced = false;
    for (auto& existing : merged) {
      if (existing.compare(0, name.size(), name) == 0 && existing.size() > name.size() &&
          existing[name.size()] == '=') {
        existing = item;
        replaced = true;
        break;
      }
    }
    if (!replaced) merged.push_back(item);
  }
  return merged;
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    // The child starts with every signal unblocked and at its default action,
    // whatever this process has ignored or blocked (SIGPIPE, worker masks).
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace

struct ChildProcess::State {
  // Guards pid and reaped: a signal is sent only under the lock and only while
  // the child has not been reaped, so its id can never belong to another process.
  mutable std::mutex mutex;
  pid_t pid = 0;
  bool reaped = false;
  ExitStatus lastStatus{ExitStatus::Kind::Exited, -1};
  Descriptor output;
  Descriptor error;
  Descriptor pidFd;

  bool signal(int number) {
    std::lock_guard lock(mutex);
    if (pid <= 0 || reaped) return false;
    return ::kill(pid, number) == 0;
  }

  // Waits (without reaping) until the child has exited.
  void awaitExitUnreaped() {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
  }

  bool exitedUnreaped() {
    siginfo_t info{};
    info.si_pid = 0;
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid != 0;
  }

  ExitStatus reap() {
    // Until the reap a signal reaches at worst the exited child, which still
    // holds its id. The reap itself happens under the lock, so no signal can
    // slip in between it and the mark; the exit came first, so it is quick.
    awaitExitUnreaped();
    std::lock_guard lock(mutex);
    int raw = 0;
    pid_t result;
    do {
      result = waitpid(pid, &raw, 0);
    } while (result < 0 && errno == EINTR);
    reaped = true;
    lastStatus = result == pid ? statusFrom(raw) : ExitStatus{ExitStatus::Kind::Exited, -1};
    pid = 0;
    pidFd.reset();
    return lastStatus;
  }
};

ChildProcess::ChildProcess() : state_(std::make_unique<State>()) {}

ChildProcess::~ChildProcess() {
  if (!isRunning()) return;
  // Ends a child nobody waited for: ask politely, wake it if it was stopped,
  // then insist after a grace period. Reaping it leaves no zombie behind.
  state_->output.reset();
  state_->error.reset();
  state_->signal(SIGTERM);
  state_->signal(SIGCONT);
  for (int i = 0; i < 100 && !state_->exitedUnreaped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!state_->exitedUnreaped()) state_->signal(SIGKILL);
  state_->reap();
}

std::optional<std::string> ChildProcess::start(const std::string& program, const std::vector<std::string>& args,
                                               const SpawnOptions& options) {
  if (isRunning()) return std::string("a child is already running");
  if (program.empty()) return std::string("no program given");

  SpawnActions actions;
  Descriptor outputRead, outputWrite, errorRead, errorWrite;
  auto setUp = [&](Stream stream, int target, Descriptor& readEnd, Descriptor& writeEnd) -> std::optional<std::string> {
    switch (stream) {
      case Stream::Inherit: return std::nullopt;
      case Stream::Null:
        posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
        return std::nullopt;
      case Stream::Pipe: {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return errorText("pipe", errno);
        readEnd = Descriptor(fds[0]);
        writeEnd = Descriptor(fds[1]);
        if (target == 1 && options.outputPipeBytes > 0) enlargePipe(readEnd.get(), options.outputPipeBytes);
        // dup2 in the child clears close-on-exec on the target only.
        posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), target);
        return std::nullopt;
      }
    }
    return std::nullopt;
  };
  if (options.input == Stream::Pipe) return std::string("a piped standard input is not offered");
  if (options.input == Stream::Null) posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (auto failure = setUp(options.output, 1, outputRead, outputWrite)) return failure;
  if (auto failure = setUp(options.error, 2, errorRead, errorWrite)) return failure;
  if (options.workingDirectory) posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory->c_str());
  // Our own descriptors are close-on-exec; this also keeps out any a library or
  // our parent left inheritable, so the child sees only its three streams.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

  // A script's interpreter is handed the path as its first argument: one that
  // began with "-" would be read as an option. "./" keeps it a path.
  const std::string path = program.front() == '-' ? "./" + program : program;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  std::vector<char*> envp;
  if (!options.environment.empty()) {
    environment = mergedEnvironment(options.environment);
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }

  SpawnAttributes attributes;
  pid_t child = 0;
  // glibc reports a failed exec (missing program, not executable) as the result
  // of posix_spawn itself, so such a failure never looks like an exit status.
  const int result = posix_spawn(&child, path.c_str(), actions.get(), attributes.get(), argv.data(),
                                 envp.empty() ? environ : envp.data());
  if (result != 0) return program + ": " + std::strerror(result);

  std::lock_guard lock(state_->mutex);
  state_->pid = child;
  state_->reaped = false;
  state_->output = std::move(outputRead);
  state_->error = std::move(errorRead);
  state_->pidFd = Descriptor(openPidFd(child));
  return std::nullopt;
}

ExitStatus ChildProcess::waitForExit(const ChunkHandler& onOutput, const ChunkHandler& onError) {
  return waitUntil(onOutput, onError, std::nullopt);
}

ExitStatus ChildProcess::waitForExit(const ChunkHandler& onOutput, const ChunkHandler& onError,
                                     std::chrono::milliseconds limit) {
  return waitUntil(onOutput, onError, std::chrono::steady_clock::now() + limit);
}

ExitStatus ChildProcess::waitUntil(const ChunkHandler& onOutput, const ChunkHandler& onError,
                                   std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!isRunning()) return state_->lastStatus;
  State& state = *state_;
  std::array<char, 65536> buffer{};

  struct Reader {
    Descriptor* fd;
    const ChunkHandler* handler;
  };
  std::array<Reader, 2> readers{Reader{&state.output, &onOutput}, Reader{&state.error, &onError}};

  auto finish = [](Reader& reader) {
    reader.fd->reset();
    if (*reader.handler) (*reader.handler)(std::string_view());
  };
  // Reads one chunk; false once the stream has ended (or would block, when draining).
  auto readChunk = [&](Reader& reader) -> bool {
    ssize_t n;
    do {
      n = read(reader.fd->get(), buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
      if (*reader.handler) (*reader.handler)(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
      return true;
    }
    if (n < 0 && errno == EAGAIN) return false;
    finish(reader);
    return false;
  };

  bool childExited = false;
  bool timedOut = false;
  // Past the deadline the child is asked to end, then killed after a grace period.
  auto enforceDeadline = [&]() {
    if (!deadline) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < *deadline) return;
    if (!timedOut) {
      timedOut = true;
      state.signal(SIGTERM);
      state.signal(SIGCONT);
      deadline = now + kGraceAfterLimit;
      return;
    }
    state.signal(SIGKILL);
    deadline.reset();
  };
  auto pollTimeout = [&](bool havePidFd) {
    int timeout = havePidFd ? -1 : 50;
    if (!deadline) return timeout;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline -
                                                                            std::chrono::steady_clock::now());
    const int leftMs = static_cast<int>(std::max<long long>(0, left.count()) + 1);
    return timeout < 0 ? leftMs : std::min(timeout, leftMs);
  };
  while (readers[0].fd->get() >= 0 || readers[1].fd->get() >= 0) {
    if (childExited) {
      // The child is gone: what it wrote is already in the pipes. Drain that and
      // stop, so a grandchild holding the pipes open cannot keep us here.
      for (auto& reader : readers) {
        if (!*reader.fd) continue;
        fcntl(reader.fd->get(), F_SETFL, fcntl(reader.fd->get(), F_GETFL) | O_NONBLOCK);
        while (*reader.fd && readChunk(reader)) {
        }
        if (*reader.fd) finish(reader);
      }
      break;
    }
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    std::array<Reader*, 2> polled{};
    for (auto& reader : readers) {
      if (!*reader.fd) continue;
      polled[count] = &reader;
      fds[count++] = pollfd{reader.fd->get(), POLLIN, 0};
    }
    const nfds_t streamCount = count;
    if (state.pidFd) fds[count++] = pollfd{state.pidFd.get(), POLLIN, 0};
    // Without a pidfd the exit is noticed by looking every 50 ms.
    const int ready = poll(fds.data(), count, pollTimeout(static_cast<bool>(state.pidFd)));
    if (ready < 0 && errno != EINTR) break;
    enforceDeadline();
    for (nfds_t i = 0; i < streamCount; ++i) {
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) readChunk(*polled[i]);
    }
    if (state.pidFd ? (count > streamCount && (fds[streamCount].revents & POLLIN)) : state.exitedUnreaped())
      childExited = true;
  }
  if (!childExited && deadline) {
    // Both streams ended (closed early) while the child runs on: wait for it within the limit.
    while (!state.exitedUnreaped() && deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      enforceDeadline();
    }
  }
  ExitStatus status = state.reap();
  status.timedOut = timedOut;
  return status;
}

pid_t ChildProcess::pid() const {
  std::lock_guard lock(state_->mutex);
  return state_->reaped ? 0 : state_->pid;
}

bool ChildProcess::isRunning() const { return pid() > 0; }

bool ChildProcess::hasExited() const {
  std::lock_guard lock(state_->mutex);
  if (state_->pid <= 0 || state_->reaped) return true;
  siginfo_t info{};
  info.si_pid = 0;
  return waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid != 0;
}

bool ChildProcess::waitForEnd(std::chrono::milliseconds limit) const {
  if (hasExited()) return true;
  if (state_->pidFd) {
    pollfd fd{state_->pidFd.get(), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::min<long long>(limit.count(), std::numeric_limits<int>::max())));
  } else {
    std::this_thread::sleep_for(limit);
  }
  return hasExited();
}

bool ChildProcess::waitForEndOrOutput(std::chrono::milliseconds limit, std::size_t enough) const {
  // Nothing wakes a reader at a fill level, so the pipe is looked at between
  // short waits: each look costs this thread a wake-up, never the child.
  constexpr std::chrono::milliseconds kLook{2};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const int output = state_->output.get();
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0) return hasExited();
    if (waitForEnd(std::min(left, kLook))) return true;
    int waiting = 0;
    if (output >= 0 && ioctl(output, FIONREAD, &waiting) == 0 && static_cast<std::size_t>(waiting) >= enough)
      return false;
  }
}

std::size_t ChildProcess::outputPipeCapacity() const {
  const int output = state_->output.get();
  if (output < 0) return 0;
  const int size = fcntl(output, F_GETPIPE_SZ);
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

bool ChildProcess::suspend() { return state_->signal(SIGSTOP); }
bool ChildProcess::resume() { return state_->signal(SIGCONT); }
bool ChildProcess::terminate() { return state_->signal(SIGTERM); }
bool ChildProcess::kill() { return state_->signal(SIGKILL); }

std::optional<Completed> runToEnd(const std::string& program, const std::vector<std::string>& args,
                                  const SpawnOptions& options) {
  ChildProcess child;
  if (child.start(program, args, options)) return std::nullopt;
  Completed completed;
  completed.status = child.waitForExit([&](std::string_view chunk) { completed.output.append(chunk); },
                                       [&](std::string_view chunk) { completed.error.append(chunk); });
  return completed;
}

std::optional<Completed> runToEnd(const std::string& program, const std::vector<std::string>& args,
                                  const SpawnOptions& options, std::chrono::milliseconds limit) {
  ChildProcess child;
  if (child.start(program, args, options)) return std::nullopt;
  Completed completed;
  completed.status = child.waitForExit([&](std::string_view chunk) { completed.output.append(chunk); },
                                       [&](std::string_view chunk) { completed.error.append(chunk); }, limit);
  return completed;
}

}  // namespace korvane::process
