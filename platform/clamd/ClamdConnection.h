#pragma once
// One session on clamd's local socket ("IDSESSION") that scans files handed
// over as open descriptors ("FILDES"): clamd reads the file we opened, so no
// name travels and none can be misread. A request waits at most the given
// time for its reply; interrupt() ends a wait at once from any thread.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

namespace korvane::clamd {

struct ClamdReply {
  enum class Kind { Clean, Found, Error, Lost };
  Kind kind = Kind::Lost;
  // Found: the signature's name; Error: clamd's words; Lost: why no reply came.
  std::string text;
};

class ClamdConnection {
 public:
  // Connects and opens the session; none (with error set) when nothing answers.
  static std::optional<ClamdConnection> open(const std::string& socketPath, std::string& error);
  ~ClamdConnection();
  ClamdConnection(ClamdConnection&& other) noexcept;
  ClamdConnection& operator=(ClamdConnection&&) = delete;
  ClamdConnection(const ClamdConnection&) = delete;

  ClamdReply scan(int fileDescriptor, std::chrono::milliseconds replyLimit);
  // Ends the session for good: a wait in scan() returns Lost.
  void interrupt();

  // The text of one reply without its request number and descriptor name
  // ("1: fd[7]: Eicar FOUND" -> Found "Eicar").
  static ClamdReply parseReply(std::string_view reply);

 private:
  explicit ClamdConnection(int fd) : fd_(fd) {}
  int fd_ = -1;
  std::atomic<bool> interrupted_{false};
  std::string pending_;  // bytes read past the last reply
};

}  // namespace korvane::clamd
