#pragma once
// The scan log as one scan writes it: opened for appending only when a
// regular file is already there (whoever owns the log creates it; a FIFO or a
// device in its place is refused, never waited on), through a LogAppender so
// that a rotation meanwhile loses no line. Lines are gathered and
// written in blocks: at 64 KiB, and by a flusher every tenth of a second, so
// that what the engine printed is in the file soon after, even while the
// engine prints nothing more.
#include "platform/logs/LogAppender.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace korvane::core {

class ScanLog {
 public:
  ScanLog() = default;
  ~ScanLog();
  ScanLog(const ScanLog&) = delete;
  ScanLog& operator=(const ScanLog&) = delete;

  // False when there is no regular file at path to append to (said in the
  // system log unless nothing is there at all).
  bool open(const std::string& path);
  bool isOpen() const;
  void close();

  // Whether writeToLog writes (the user's "log scans" setting).
  void setLogging(bool logging);

  // text and a line feed, when logging and open. Any thread.
  void writeToLog(std::string_view text);
  // text as it is, when open, whatever the setting.
  void writeRaw(std::string_view text);
  void flush();

 private:
  void flushLocked();
  void writeOut(std::string_view text);
  void flushPeriodically();

  mutable std::mutex mutex_;
  std::condition_variable closing_;
  logs::LogAppender log_;
  bool logging_ = false;
  bool saidWriteFailed_ = false;
  bool flusherEnds_ = false;
  std::string pending_;
  std::thread flusher_;
};

}  // namespace korvane::core
