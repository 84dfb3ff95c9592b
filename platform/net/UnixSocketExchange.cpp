/*
 * Sends one request over a UNIX stream socket and collects what a single read of the answer
 * returns. run fixes one deadline at the start, and connecting, writing and waiting all draw on
 * the time left until then. A failure up to the last written byte is recorded as a step and its
 * errno; trouble after that shows only in the reply fields.
 */
#include "platform/net/UnixSocketExchange.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvane::net {
namespace {

using Clock = std::chrono::steady_clock;

// Closes the descriptor on each return path of run; it cannot be copied, so the descriptor is
// closed once.
class SocketHandle {
 public:
  explicit SocketHandle(int fd) : fd_(fd) {}
  ~SocketHandle() {
    if (fd_ >= 0) close(fd_);
  }
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Never returns less than 1 ms, because a zero SO_SNDTIMEO means no limit and would let a late
// call block forever.
std::chrono::milliseconds remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(1);
}

// Bounds connect() and write(), which block on a peer whose queue is full.
void setSendTimeout(int fd, std::chrono::milliseconds left) {
  timeval value{};
  // Splits the time into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
  value.tv_sec = static_cast<time_t>(left.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((left.count() % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

}  // namespace

UnixSocketExchange UnixSocketExchange::run(const std::string& socketPath, std::string_view request,
                                           std::size_t maxReply, std::chrono::milliseconds timeout) {
  UnixSocketExchange result;
  const auto deadline = Clock::now() + timeout;
  // errno arrives as an argument, so it is read before the closing of the socket can change it.
  auto fail = [&](Step step, int error) {
    result.failedStep = step;
    result.error = error;
    return result;
  };

  SocketHandle socketFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socketFd.get() < 0) return fail(Step::Socket, errno);

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must be shorter than sun_path, so the zeroed address keeps a terminating NUL after
  // the copy.
  if (socketPath.size() >= sizeof address.sun_path) return fail(Step::Connect, ENAMETOOLONG);
  if (socketPath.empty() || socketPath.find('\0') != std::string::npos) return fail(Step::Connect, EINVAL);
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());

  setSendTimeout(socketFd.get(), remaining(deadline));
  int connected;
  do {
    connected = connect(socketFd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR && Clock::now() < deadline);
  if (connected != 0) return fail(Step::Connect, errno);

  std::size_t written = 0;
  while (written < request.size()) {
    // Set again for each send, so a request that goes out in many pieces still shares the one
    // deadline.
    setSendTimeout(socketFd.get(), remaining(deadline));
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end the
    // process.
    const ssize_t n = send(socketFd.get(), request.data() + written, request.size() - written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR && Clock::now() < deadline) continue;
    if (n <= 0) return fail(Step::Write, n < 0 ? errno : EIO);
    written += static_cast<std::size_t>(n);
  }

  // One read of the reply, as much of it as has arrived (up to maxReply).
  std::string buffer(maxReply, '\0');
  // With maxReply zero the reply is not waited for at all.
  while (maxReply > 0) {
    if (Clock::now() >= deadline) {
      result.replyTimedOut = true;
      break;
    }
    pollfd waitFor{socketFd.get(), POLLIN, 0};
    const int ready = poll(&waitFor, 1, static_cast<int>(remaining(deadline).count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      result.replyTimedOut = true;
      break;
    }
    // From here on the request counts as delivered: a failed poll or recv leaves the reply empty
    // and failedStep at None.
    if (ready < 0) break;
    const ssize_t n = recv(socketFd.get(), buffer.data(), maxReply, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) result.reply.assign(buffer.data(), static_cast<std::size_t>(n));
    break;  // a reply, or the peer closed (or reset) the connection
  }
  return result;
}

}  // namespace korvane::net
