#pragma once
// An HTTP server on 127.0.0.1 that answers every connection with whatever the
// test's script writes: a slow trickle, an endless body, a redirect. For the
// plain file-serving cases use test::LoopbackHttpServer.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace korvane::test {

class ScriptedHttpServer {
 public:
  // script(connection, requestHead, stopping): writes the answer; it should
  // return soon once stopping() is true.
  using Script =
      std::function<void(int connection, const std::string& requestHead, const std::function<bool()>& stopping)>;
  explicit ScriptedHttpServer(Script script);
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  std::string url(const std::string& path) const;
  int connections() const { return connections_; }

  // Writes all of bytes; false once the client has gone.
  static bool send(int connection, const std::string& bytes);

 private:
  void serve();

  Script script_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace korvane::test
