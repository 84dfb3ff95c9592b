/*
 * Serves one folder over HTTP from a single thread, one connection at a time. The constructor
 * listens before it starts the thread, so a client may connect as soon as it returns. serve()
 * waits on the listener and on a pipe, and hands each accepted connection to answer(), which reads
 * the head, records the request and sends one response. stop() writes to the pipe to end that
 * loop; the request list is shared with the test's thread under mutex_.
 */
#include "tests/support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

namespace korvane::test {
namespace {

constexpr int kReadTimeoutMs = 5000;

std::string httpDate(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return std::string(buffer, n);
}

// A missing header arrives here as an empty text, which fails to parse, so the caller treats it as
// no condition. timegm reads the fields as UTC, whatever the local time zone.
bool parseHttpDate(const std::string& text, std::time_t& when) {
  std::tm utc{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &utc);
  if (end == nullptr) return false;
  when = timegm(&utc);
  return true;
}

// send may take only part of the bytes, so the rest is tried again. MSG_NOSIGNAL turns a client
// that hung up into an error return; otherwise SIGPIPE could end the whole test process.
void sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads up to the blank line that ends the request head (no request bodies).
std::string readHead(int fd) {
  std::string head;
  char buffer[2048];
  // The end mark may be split between two reads, so the whole head is searched each time. A silent
  // client, a closed connection or 64 KiB without a blank line ends the loop with whatever has
  // arrived.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, kReadTimeoutMs) <= 0) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  return head;
}

// The search starts after the first line end, which skips the request line. Names match in any
// letter case and at full length only; the first match wins, and an absent header gives an empty
// string.
std::string headerValue(const std::string& head, std::string_view name) {
  std::size_t start = head.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string line = head.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon == name.size() && strncasecmp(line.c_str(), name.data(), name.size()) == 0) {
      std::size_t value = colon + 1;
      while (value < line.size() && line[value] == ' ') ++value;
      return line.substr(value);
    }
    start = end;
  }
  return {};
}

std::string response(int status, const char* reason, const std::string& headers, std::size_t length) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nConnection: close\r\nContent-Length: " + std::to_string(length) + "\r\n" + headers + "\r\n";
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(std::string folder) : folder_(std::move(folder)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free one, which getsockname then reads back for url().
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int pipeEnds[2];
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe2(pipeEnds, O_CLOEXEC) != 0) {
    close(listener_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  wakeRead_ = pipeEnds[0];
  wakeWrite_ = pipeEnds[1];
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stop();
  close(wakeRead_);
  close(wakeWrite_);
}

std::string LoopbackHttpServer::url(const std::string& name) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

// The exchange lets only the first call through. The thread is joined before the listener closes,
// so serve() never polls a closed descriptor. A request being answered is finished first.
void LoopbackHttpServer::stop() {
  if (stopped_.exchange(true)) return;
  const char wake = 'x';
  (void)!write(wakeWrite_, &wake, 1);
  if (thread_.joinable()) thread_.join();
  close(listener_);
  listener_ = -1;
}

std::vector<std::string> LoopbackHttpServer::requests() const {
  std::lock_guard guard(mutex_);
  return requests_;
}

void LoopbackHttpServer::serve() {
  for (;;) {
    pollfd waiting[2] = {{listener_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (poll(waiting, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The pipe is looked at before the listener, so a stop wins over a connection that is still
    // waiting.
    if (waiting[1].revents != 0) return;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection);
    close(connection);
  }
}

void LoopbackHttpServer::answer(int connection) {
  const std::string head = readHead(connection);
  const std::string requestLine = head.substr(0, head.find("\r\n"));
  const std::size_t space = requestLine.find(' ');
  const std::size_t second = requestLine.find(' ', space + 1);
  if (space == std::string::npos) return;
  const std::string method = requestLine.substr(0, space);
  // For "GET /x.ndb?a=1 HTTP/1.1" the spaces are at 3 and 14, so the target is the 10 characters
  // between them.
  std::string target = requestLine.substr(space + 1,
                                          second == std::string::npos ? std::string::npos : second - space - 1);
  {
    // Recorded before any check, so requests() also holds those answered with 404 or 405, with
    // their query still attached.
    std::lock_guard guard(mutex_);
    requests_.push_back(method + " " + target);
  }
  target = target.substr(0, target.find('?'));
  if (method != "GET" && method != "HEAD") {
    sendAll(connection, response(405, "Method Not Allowed", "Allow: GET, HEAD\r\n", 0));
    return;
  }
  struct stat info = {};
  const std::string path = folder_ + target;
  if (target.empty() || target.front() != '/' || target.find("..") != std::string::npos ||
      stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    sendAll(connection, response(404, "Not Found", "", 0));
    return;
  }
  const std::string lastModified = "Last-Modified: " + httpDate(info.st_mtime) + "\r\n";
  std::time_t since = 0;
  // Equal times count as unchanged, as a client sends back the Last-Modified value it was given.
  // Both sides are whole seconds.
  if (parseHttpDate(headerValue(head, "If-Modified-Since"), since) && info.st_mtime <= since) {
    sendAll(connection, "HTTP/1.1 304 Not Modified\r\nConnection: close\r\n" + lastModified + "\r\n");
    return;
  }
  const std::string body = readFile(path);
  sendAll(connection, response(200, "OK", lastModified + "Content-Type: application/octet-stream\r\n", body.size()));
  // HEAD gets the same headers, including the length of the body it is not sent.
  if (method == "GET") sendAll(connection, body);
}

}  // namespace korvane::test
