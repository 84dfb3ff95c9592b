#pragma once
// Appends to a log that LogRotation may move aside at any moment. Each write
// holds the log's shared lock, which the rotation takes exclusively while it
// copies the last lines into the new log and puts that in place; a write that
// finds the log switched goes on in the new one. So no line is lost to a
// rotation, whoever of the two comes first.
//
// Opened only when a regular file is already there (whoever owns the log
// creates it): a FIFO or a device in its place is refused, never waited on.
#include <optional>
#include <string>
#include <string_view>

namespace korvane::logs {

class LogAppender {
 public:
  struct OpenFailure {
    int error = 0;                // errno of the failed open
    bool notRegularFile = false;  // something else is at the path
  };

  LogAppender() = default;
  ~LogAppender();
  LogAppender(const LogAppender&) = delete;
  LogAppender& operator=(const LogAppender&) = delete;

  std::optional<OpenFailure> open(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }
  void close();

  // Writes all of text; false (errno set) when the disk is full or the
  // write failed otherwise.
  bool append(std::string_view text);

 private:
  void followRotation();

  std::string path_;
  int fd_ = -1;
};

}  // namespace korvane::logs
