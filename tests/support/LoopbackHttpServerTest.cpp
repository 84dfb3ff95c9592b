/*
 * Tests the server over plain sockets, so that the exact bytes of requests and replies are under
 * the test's control. Each test gets a new folder with one file of known content and time, and a
 * server of its own; get() builds a request and exchange() carries it out.
 */
#include "tests/support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "tests/support/TempDir.h"

namespace korvane::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Sends one raw request and returns everything the server answered; none when
// the connection was refused.
std::optional<std::string> exchange(std::uint16_t port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return std::nullopt;
  }
  (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  // Reading until recv returns 0 yields the whole reply because the server closes the connection
  // after each response.
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return reply;
}

class LoopbackHttpServerTest : public ::testing::Test {
 protected:
  LoopbackHttpServerTest() {
    writeFile(dir / "x.ndb", "payload");
    // A fixed time makes Last-Modified predictable and gives the If-Modified-Since cases something
    // to be equal to or older than.
    utimbuf times{784111777, 784111777};  // Sun, 06 Nov 1994 08:49:37 GMT
    utime((dir / "x.ndb").c_str(), &times);
  }
  std::string get(const std::string& method, const std::string& target, const std::string& headers = "") {
    return exchange(server.port(), method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n")
        .value_or("");
  }
  // Declared before the server, which needs its path; in destruction the server's thread is
  // therefore joined before the folder object goes.
  TempDir dir;
  LoopbackHttpServer server{dir.path()};
};

TEST_F(LoopbackHttpServerTest, ServesFilesWithTheirTime) {
  // The query must be dropped before the file is looked up, or this would be a 404.
  const std::string reply = get("GET", "/x.ndb?ignored=1");
  EXPECT_THAT(reply, StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(reply, HasSubstr("Content-Length: 7\r\n"));
  EXPECT_THAT(reply, HasSubstr("Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"));
  EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), "payload");
  EXPECT_EQ(server.url("x.ndb"), "http://127.0.0.1:" + std::to_string(server.port()) + "/x.ndb");
}

TEST_F(LoopbackHttpServerTest, AnswersEachKindOfRequest) {
  struct Case {
    const char* method;
    const char* target;
    const char* headers;
    const char* statusLine;
    const char* body;
  };
  // The two dated cases sit on either side of the limit: the file's own time gives 304, one day
  // earlier gives the file again. The latter also spells the header in lower case.
  for (const Case& c : {
           Case{"HEAD", "/x.ndb", "", "HTTP/1.1 200 OK", ""},
           Case{"GET", "/x.ndb", "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n", "HTTP/1.1 304 Not Modified",
                ""},
           Case{"GET", "/x.ndb", "if-modified-since: Sat, 05 Nov 1994 08:49:37 GMT\r\n", "HTTP/1.1 200 OK", "payload"},
           Case{"GET", "/missing", "", "HTTP/1.1 404 Not Found", ""},
           Case{"GET", "/../x.ndb", "", "HTTP/1.1 404 Not Found", ""},
           Case{"POST", "/x.ndb", "", "HTTP/1.1 405 Method Not Allowed", ""},
       }) {
    const std::string reply = get(c.method, c.target, c.headers);
    EXPECT_THAT(reply, StartsWith(std::string(c.statusLine) + "\r\n")) << c.method << " " << c.target << c.headers;
    EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), c.body) << c.method << " " << c.target;
  }
  EXPECT_EQ(server.requests().front(), "HEAD /x.ndb");
  // Six cases, six entries: refused methods and missing files are recorded too.
  EXPECT_EQ(server.requests().size(), 6u);
}

TEST_F(LoopbackHttpServerTest, RefusesConnectionsOnceStopped) {
  // The second call must return at once without joining or closing again. port() keeps its value,
  // so the connection below goes to the port just closed.
  server.stop();
  server.stop();
  EXPECT_EQ(exchange(server.port(), "GET /x.ndb HTTP/1.1\r\n\r\n"), std::nullopt);
}

}  // namespace
}  // namespace korvane::test
