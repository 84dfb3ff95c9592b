/*
 * Opens the file, connects to the daemon's local socket, passes the open descriptor across and
 * turns the one reply into a verdict. The file is opened before the socket, so anything that is
 * not a regular file is settled without the daemon. Sending is bounded by a socket timeout,
 * waiting for the reply by the caller's limit and stop flag. Both descriptors close themselves on
 * each return path.
 */
#include "core/scan/ClamdFileCheck.h"

#include "platform/fs/LongPath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvane::core {
namespace {

// Owns one descriptor and closes it at scope end. Copying is deleted because two owners would
// close the same number twice, perhaps after it had been reused. A negative number, from a failed
// open, may be held and is not closed.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

ClamdVerdict failed(std::string reason) { return {ClamdVerdict::Kind::Failed, {}, std::move(reason)}; }
// Reads errno, so call it straight after the failing step, before another call can overwrite it.
ClamdVerdict failedWith(const char* step) { return failed(std::string(step) + ": " + std::strerror(errno)); }

bool sendAll(int socket, const char* data, std::size_t size) {
  while (size > 0) {
    // A send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed
    // connection an error here instead of a SIGPIPE that would end the process.
    const ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// The command first, then the descriptor on a byte of its own, as the daemon reads them.
bool sendWithDescriptor(int socket, int fd) {
  static const char kCommand[] = "zFILDES";  // the terminating NUL is part of the command
  if (!sendAll(socket, kCommand, sizeof kCommand)) return false;
  // On a stream socket the descriptor has to travel with at least one byte of ordinary data; its
  // value carries nothing.
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
  ssize_t sent;
  do {
    sent = sendmsg(socket, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == 1;
}

// "fd[N]: NAME FOUND", "fd[N]: OK" or "... ERROR".
ClamdVerdict verdictFrom(const std::string& reply) {
  constexpr std::string_view kFound = " FOUND";
  const auto colon = reply.find(": ");
  if (colon == std::string::npos) return {ClamdVerdict::Kind::Refused, {}, "unexpected reply: " + reply};
  const std::string result = reply.substr(colon + 2);
  if (result == "OK") return {ClamdVerdict::Kind::Clean, {}, {}};
  // "fd[10]: Test.A FOUND" leaves "Test.A FOUND" after the colon; cutting the six characters of "
  // FOUND" gives "Test.A". The strict size comparison demands a name before the suffix.
  if (result.size() > kFound.size() && result.compare(result.size() - kFound.size(), kFound.size(), kFound) == 0) {
    return {ClamdVerdict::Kind::Infected, result.substr(0, result.size() - kFound.size()), {}};
  }
  return {ClamdVerdict::Kind::Refused, {}, result};
}

}  // namespace

ClamdVerdict checkFileWithClamd(const std::string& socketPath, const std::string& path, const std::atomic<bool>& stop,
                                std::chrono::milliseconds limit) {
  // Non-blocking, so that a FIFO put in the file's place cannot hold us.
  const Descriptor file(fs::openLongPath(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info = {};
  if (file.get() < 0 || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return {ClamdVerdict::Kind::Clean, {}, {}};

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be shorter than sun_path: the zeroed address then supplies the terminating NUL
  // that the copy below leaves out.
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return failed("unusable socket path");
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return failedWith("socket");
  timeval sendLimit{2, 0};
  setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
  if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return failedWith("connect");
  if (!sendWithDescriptor(socket.get(), file.get())) return failedWith("send");

  std::string reply;
  // The limit starts once the file is handed over, on a clock that changes to the system time do
  // not move.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[512];
  for (;;) {
    if (stop) return failed("stopped");
    if (std::chrono::steady_clock::now() >= deadline) return failed("no answer in time");
    pollfd ready{socket.get(), POLLIN, 0};
    // Waits in slices of 100 ms so that a stop or the deadline is noticed soon even while the
    // daemon is silent. A timeout and an interrupted call both go back to those checks.
    const int polled = poll(&ready, 1, 100);
    if (polled < 0 && errno != EINTR) return failedWith("poll");
    if (polled <= 0) continue;
    const ssize_t n = read(socket.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failedWith("read");
    if (n == 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
    // The reply may arrive in several reads; the first NUL ends it, and whatever follows is
    // dropped.
    if (const auto end = reply.find('\0'); end != std::string::npos) {
      reply.resize(end);
      break;
    }
    if (reply.size() > 64 * 1024) return failed("reply too long");
  }
  while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\0')) reply.pop_back();
  return verdictFrom(reply);
}

}  // namespace korvane::core
