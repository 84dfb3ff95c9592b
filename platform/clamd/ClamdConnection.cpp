/*
 * Scans files through one clamd session, one request and its reply at a time. open() connects and
 * starts the session; scan() sends a command and a descriptor, then gathers bytes in pending_
 * until a NUL ends the reply, which parseReply() sorts. interrupt() may come from another thread,
 * so it only sets an atomic flag and shuts the socket down, leaving the close to the destructor.
 * Reply numbers are not compared with requests, so a connection whose scan() returned Lost must be
 * dropped: a late reply would be taken for the next file's.
 */
#include "platform/clamd/ClamdConnection.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace korvane::clamd {
namespace {

// send() may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a closed peer into an error return instead of a SIGPIPE, which by default ends the
// process.
bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::optional<ClamdConnection> ClamdConnection::open(const std::string& socketPath, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that fills sun_path exactly is refused too, so at least one zero byte of the cleared
  // address is left to end it.
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path ||
      socketPath.find('\0') != std::string::npos) {
    error = "no usable socket path: " + socketPath;
    return std::nullopt;
  }
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // The message is built before close(), which may change errno.
    error = "cannot reach clamd at " + socketPath + ": " + std::strerror(errno);
    close(fd);
    return std::nullopt;
  }
  static constexpr char kSession[] = "zIDSESSION";
  // sizeof counts the closing NUL, which the "z" prefix makes the end of a command.
  if (!sendAll(fd, kSession, sizeof kSession)) {
    error = "clamd at " + socketPath + " took no session: " + std::strerror(errno);
    close(fd);
    return std::nullopt;
  }
  return ClamdConnection(fd);
}

ClamdConnection::~ClamdConnection() {
  if (fd_ < 0) return;
  // Ends the session politely; clamd drops it anyway once the socket closes.
  static constexpr char kEnd[] = "zEND";
  // MSG_DONTWAIT keeps the destructor from hanging on a full socket buffer.
  if (!interrupted_) send(fd_, kEnd, sizeof kEnd, MSG_NOSIGNAL | MSG_DONTWAIT);
  close(fd_);
}

ClamdConnection::ClamdConnection(ClamdConnection&& other) noexcept
    : fd_(other.fd_), interrupted_(other.interrupted_.load()), pending_(std::move(other.pending_)) {
  // With -1 here the moved-from object's destructor leaves the socket alone.
  other.fd_ = -1;
}

void ClamdConnection::interrupt() {
  // The flag goes first, so that a scan() woken by the shutdown answers "stopped" and not "clamd
  // ended the session".
  interrupted_ = true;
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

ClamdReply ClamdConnection::scan(int fileDescriptor, std::chrono::milliseconds replyLimit) {
  if (interrupted_) return {ClamdReply::Kind::Lost, "stopped"};
  // The command, then the descriptor riding on one byte of its own.
  static constexpr char kCommand[] = "zFILDES";
  if (!sendAll(fd_, kCommand, sizeof kCommand))
    return {ClamdReply::Kind::Lost, std::string("clamd took no request: ") + std::strerror(errno)};
  char carrier = 0;
  iovec part{&carrier, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))]{};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  // The kernel gives clamd a duplicate of the descriptor; the caller still owns its own and closes
  // it.
  std::memcpy(CMSG_DATA(header), &fileDescriptor, sizeof(int));
  ssize_t sent;
  do {
    sent = sendmsg(fd_, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent != 1) return {ClamdReply::Kind::Lost, std::string("clamd took no request: ") + std::strerror(errno)};

  // One deadline for the whole reply: signals and partial reads go round the loop again without
  // lengthening the wait.
  const auto deadline = std::chrono::steady_clock::now() + replyLimit;
  for (;;) {
    const auto end = pending_.find('\0');
    if (end != std::string::npos) {
      ClamdReply reply = parseReply(std::string_view(pending_).substr(0, end));
      pending_.erase(0, end + 1);
      return reply;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return {ClamdReply::Kind::Lost, "clamd did not answer in time"};
    pollfd waiting{fd_, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (interrupted_) return {ClamdReply::Kind::Lost, "stopped"};
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {ClamdReply::Kind::Lost, "clamd ended the session"};
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

ClamdReply ClamdConnection::parseReply(std::string_view reply) {
  // "<request>: " and then "fd[<n>]: ", both of our own making.
  const auto number = reply.find(": ");
  // Only an all-digit prefix is cut. In "1: fd[7]: Eicar FOUND" the first cut takes 3 characters
  // and the next 7; a message that merely contains ": " keeps its words.
  if (number != std::string_view::npos && number > 0 &&
      reply.substr(0, number).find_first_not_of("0123456789") == std::string_view::npos)
    reply.remove_prefix(number + 2);
  if (reply.starts_with("fd[")) {
    const auto close = reply.find("]: ");
    if (close != std::string_view::npos) reply.remove_prefix(close + 3);
  }
  if (reply == "OK") return {ClamdReply::Kind::Clean, {}};
  if (endsWith(reply, " FOUND")) return {ClamdReply::Kind::Found, std::string(reply.substr(0, reply.size() - 6))};
  if (endsWith(reply, " ERROR")) return {ClamdReply::Kind::Error, std::string(reply.substr(0, reply.size() - 6))};
  // A reply of no known form counts as an error with its full text, never as a clean file.
  return {ClamdReply::Kind::Error, std::string(reply)};
}

}  // namespace korvane::clamd
