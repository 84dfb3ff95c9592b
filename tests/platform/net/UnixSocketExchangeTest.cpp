#include "platform/net/UnixSocketExchange.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace korvane::net {
namespace {

using test::TempDir;

// A listening socket served by a thread; onClient decides what happens to each connection.
class TestServer {
 public:
  TestServer(const std::string& path, std::function<void(int client)> onClient) : onClient_(std::move(onClient)) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 4) != 0)
      throw std::runtime_error("cannot listen on " + path);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd waitFor{fd_, POLLIN, 0};
        if (poll(&waitFor, 1, 50) <= 0) continue;
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++connections_;
        onClient_(client);
      }
    });
  }
  ~TestServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int connections() const { return connections_; }

 private:
  std::function<void(int)> onClient_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

std::string readRequest(int client) {
  char buffer[64] = {};
  const ssize_t n = read(client, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

TEST(UnixSocketExchange, SendsTheRequestAndReadsTheReply) {
  TempDir dir;
  std::string received;
  UnixSocketExchange result;
  {
    TestServer server(dir / "s", [&](int client) {
      received = readRequest(client);
      write(client, "PONG\n", 5);
      close(client);
    });
    result = UnixSocketExchange::run(dir / "s", std::string_view("zPING\0", 6), 20);
  }  // the server's thread has ended: what it received can be read
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.reply, "PONG\n");
  EXPECT_FALSE(result.replyTimedOut);
  EXPECT_EQ(received, std::string("zPING\0", 6));
}

TEST(UnixSocketExchange, APeerThatNeverAnswersCostsOnlyTheTimeout) {
  TempDir dir;
  std::vector<int> held;
  UnixSocketExchange result;
  {
    TestServer server(dir / "s", [&](int client) { held.push_back(client); });  // accepts, reads nothing, says nothing
    const auto began = std::chrono::steady_clock::now();
    result = UnixSocketExchange::run(dir / "s", "PING", 20);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  }                                 // the server's thread has ended: the connections it holds can be closed
  EXPECT_TRUE(result.succeeded());  // connected and written; only the reply is missing
  EXPECT_TRUE(result.replyTimedOut);
  EXPECT_EQ(result.reply, "");
  for (int fd : held) close(fd);
}

TEST(UnixSocketExchange, APeerThatClosesGivesAnEmptyReplyAtOnce) {
  TempDir dir;
  // The server takes the request first: closing before it arrives would make
  // the client's write fail instead, depending on which thread runs first.
  TestServer server(dir / "s", [](int client) {
    readRequest(client);
    close(client);
  });
  const auto result = UnixSocketExchange::run(dir / "s", "QUIT", 20, std::chrono::seconds(30));
  EXPECT_EQ(result.reply, "");
  EXPECT_FALSE(result.replyTimedOut);
}

TEST(UnixSocketExchange, NobodyListeningIsAConnectFailure) {
  TempDir dir;
  test::writeFile(dir / "plain-file", "");
  for (const std::string& path : {dir / "missing", dir / "plain-file"}) {
    const auto result = UnixSocketExchange::run(path, "PING", 20);
    EXPECT_EQ(result.failedStep, UnixSocketExchange::Step::Connect) << path;
    EXPECT_NE(result.error, 0);
  }
}

TEST(UnixSocketExchange, AnOverlongPathIsRefusedNotCutShort) {
  TempDir dir;
  // A server sits exactly where the long path would point if it were cut to fit.
  const std::size_t limit = sizeof(sockaddr_un{}.sun_path) - 1;
  std::string fitting = dir / "";
  ASSERT_LT(fitting.size(), limit);
  fitting.append(limit - fitting.size(), 'a');
  TestServer server(fitting, [](int client) {
    readRequest(client);
    close(client);
  });
  const auto result = UnixSocketExchange::run(fitting + "aaaa", "PING", 20);
  EXPECT_EQ(result.failedStep, UnixSocketExchange::Step::Connect);
  EXPECT_EQ(result.error, ENAMETOOLONG);
  EXPECT_EQ(server.connections(), 0);
  EXPECT_TRUE(UnixSocketExchange::run(fitting, "PING", 20).succeeded());
}

}  // namespace
}  // namespace korvane::net
