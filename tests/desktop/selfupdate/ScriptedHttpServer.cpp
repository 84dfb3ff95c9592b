/*
 * Accepts connections on one thread and handles them one after another: read the request head, run
 * the script on the open socket, close it. The next client waits in the listen queue until the
 * script returns, so a script that ignores stopping() also holds up the destructor, which joins
 * the thread before closing the listener.
 */
#include "tests/desktop/selfupdate/ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane::test {

ScriptedHttpServer::ScriptedHttpServer(Script script) : script_(std::move(script)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one, which getsockname reads back for url().
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  stopping_ = true;
  thread_.join();
  close(listener_);
}

std::string ScriptedHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool ScriptedHttpServer::send(int connection, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE and end the test
    // process; this way it returns an error.
    const ssize_t n = ::send(connection, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void ScriptedHttpServer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // Waking every 50 ms lets the loop notice stopping_ while no client comes.
    if (poll(&waiting, 1, 50) <= 0) continue;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ++connections_;
    std::string head;
    char buffer[4096];
    // Reading ends at the blank line after the headers. The script also runs when the client
    // closes early or 64 KiB pass without that line, then with a partial head.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && !stopping_) {
      pollfd reading{connection, POLLIN, 0};
      if (poll(&reading, 1, 50) <= 0) continue;
      const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    script_(connection, head, [this] { return stopping_.load(); });
    close(connection);
  }
}

}  // namespace korvane::test
