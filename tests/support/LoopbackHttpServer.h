#pragma once
// A small HTTP/1.1 file server on 127.0.0.1 for tests of programs that
// download (freshclam, the updater, the feed checker). It listens on an
// ephemeral port and serves the files of one folder from a thread of its own:
//
//   LoopbackHttpServer server(folder);        // listening once constructed
//   server.url("x.ndb")                       // "http://127.0.0.1:PORT/x.ndb"
//   server.stop();                            // later connections are refused
//
// GET and HEAD are answered with the file (200, Content-Length, Last-Modified
// from the file's time), 404 when it is missing, 304 when If-Modified-Since is
// not older than the file. Other methods get 405. Every response closes the
// connection. Files may be changed between requests; each request reads anew.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvane::test {

class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(std::string folder);  // throws when it cannot listen
  ~LoopbackHttpServer();                            // stops and joins the thread
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& name) const;

  // Closes the listening socket and ends the thread; idempotent.
  void stop();

  // Request lines received so far ("GET /x.ndb"), in order.
  std::vector<std::string> requests() const;

 private:
  void serve();
  void answer(int connection);

  std::string folder_;
  int listener_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopped_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace korvane::test
