#pragma once
// Bounds a running scan. Its time limit grows with the batch; meanwhile our
// clamd is asked PING every kPingInterval (off the loop's thread), so a daemon
// that stops answering (stopped, hung on a file system) is noticed long
// before the limit. Either way overrun is told once, on the loop's thread.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/runloop/RunLoop.h"

namespace korvane::monitor {

class ScanDeadline {
 public:
  enum class Overrun { TimeLimit, DaemonSilent };
  using Socket = std::function<std::optional<std::string>()>;
  // Answers whether the daemon on socket answered PING in time; called off the loop's thread.
  using Ping = std::function<bool(const std::string& socket)>;

  static constexpr std::chrono::milliseconds kPingInterval{5000};
  static constexpr std::chrono::milliseconds kBaseLimit{60000};
  static constexpr std::chrono::milliseconds kPerItem{100};
  static constexpr int kSilentPings = 2;  // unanswered in a row: the daemon is taken to hang

  ScanDeadline(RunLoop& loop, Socket socket, std::function<void(Overrun)> overrun, Ping ping = {});
  ~ScanDeadline();
  ScanDeadline(const ScanDeadline&) = delete;
  ScanDeadline& operator=(const ScanDeadline&) = delete;

  static std::chrono::milliseconds limitFor(std::size_t items) {
    return kBaseLimit + kPerItem * static_cast<long long>(items);
  }

  void begin(std::size_t items);
  void end();
  bool running() const { return timer_ != 0; }

 private:
  void tick();

  RunLoop& loop_;
  Socket socket_;
  std::function<void(Overrun)> overrun_;
  Ping ping_;
  RunLoop::TimerId timer_ = 0;
  std::chrono::milliseconds elapsed_{0};
  std::chrono::milliseconds limit_{0};
  int silent_ = 0;
  bool pinging_ = false;
  std::uint64_t round_ = 0;  // a ping's answer counts only for the scan it was asked in
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::thread pinger_;  // joined before the next ping and at destruction (bounded by the ping's wait)
};

}  // namespace korvane::monitor
