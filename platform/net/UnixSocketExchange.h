#pragma once
// One request and its reply on a UNIX-domain stream socket, with a bounded wait:
// a peer that accepts and never answers costs the caller at most the timeout.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::net {

struct UnixSocketExchange {
  enum class Step { None, Socket, Connect, Write };

  Step failedStep = Step::None;  // None: connected and the whole request was written
  int error = 0;                 // errno of the failed step
  std::string reply;             // the first read of the reply (at most maxReply bytes)
  bool replyTimedOut = false;

  bool succeeded() const { return failedStep == Step::None; }

  // A path that does not fit sun_path (or holds a NUL byte) fails at Connect
  // with ENAMETOOLONG (EINVAL): it is never cut short and used.
  static UnixSocketExchange run(const std::string& socketPath, std::string_view request, std::size_t maxReply,
                                std::chrono::milliseconds timeout = std::chrono::seconds(2));
};

}  // namespace korvane::net
