/*
 * A repeating timer drives the watch: each tick checks the time limit first, then has a helper
 * thread send a ping. That thread posts its answer back to the loop, where the counters change, so
 * they need no lock.
 */
#include "monitor/logic/dispatch/ScanDeadline.h"

#include "platform/net/UnixSocketExchange.h"

namespace korvane::monitor {

namespace {

bool answersPing(const std::string& socket) {
  std::string request = "PING";
  request.push_back('\0');
  return net::UnixSocketExchange::run(socket, request, 20, std::chrono::seconds(2)).reply.starts_with("PONG");
}

}  // namespace

ScanDeadline::ScanDeadline(RunLoop& loop, Socket socket, std::function<void(Overrun)> overrun, Ping ping)
    : loop_(loop),
      socket_(std::move(socket)),
      overrun_(std::move(overrun)),
      ping_(ping ? std::move(ping) : answersPing) {}

ScanDeadline::~ScanDeadline() {
  end();
  alive_.reset();
  if (pinger_.joinable()) pinger_.join();
}

void ScanDeadline::begin(std::size_t items) {
  end();
  ++round_;
  elapsed_ = std::chrono::milliseconds(0);
  // Ten items give 61 s, which is noticed at the 65 s tick.
  limit_ = limitFor(items);
  silent_ = 0;
  timer_ = loop_.startRepeatingTimer(kPingInterval, [this] { tick(); });
}

void ScanDeadline::end() {
  if (timer_ != 0) loop_.cancel(timer_);
  timer_ = 0;
}

void ScanDeadline::tick() {
  elapsed_ += kPingInterval;
  if (elapsed_ >= limit_) {
    // Stopped first, so that a begin made inside overrun_ keeps its new timer.
    end();
    overrun_(Overrun::TimeLimit);
    return;
  }
  if (pinging_) return;  // the last one is still out: it answers for both
  const std::optional<std::string> socket = socket_ ? socket_() : std::nullopt;
  if (!socket) return;
  pinging_ = true;
  // Off the loop's thread: the exchange waits up to two seconds.
  if (pinger_.joinable()) pinger_.join();
  pinger_ = std::thread(
      [this, &loop = loop_, ping = ping_, socket = *socket, round = round_, alive = std::weak_ptr<bool>(alive_)] {
        const bool answered = ping(socket);
        // The task may run after destruction, so alive is checked before any member is touched.
        loop.post([this, answered, round, alive] {
          if (!alive.lock()) return;
          // Cleared even for an older scan's answer; otherwise no later tick would ping again.
          pinging_ = false;
          if (round != round_ || timer_ == 0) return;
          // Miss, answer, miss leaves 1; only two misses in a row end the watch.
          silent_ = answered ? 0 : silent_ + 1;
          if (silent_ < kSilentPings) return;
          end();
          overrun_(Overrun::DaemonSilent);
        });
      });
}

}  // namespace korvane::monitor
