#pragma once
// The scan log as one scan writes it: opened for appending only when the file
// already exists (whoever owns the log creates it). Lines are gathered and
// written in blocks (at 64 KiB, after a quarter of a second, and on close), so
// an engine that prints a line per file does not cost a write per line.
#include <chrono>
#include <string>
#include <string_view>

namespace korvane::core {

class ScanLog {
 public:
  ScanLog() = default;
  ~ScanLog();
  ScanLog(const ScanLog&) = delete;
  ScanLog& operator=(const ScanLog&) = delete;

  bool open(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }
  void close();

  // Whether writeToLog writes (the user's "log scans" setting).
  void setLogging(bool logging) { logging_ = logging; }

  // text and a line feed, when logging and open.
  void writeToLog(std::string_view text);
  // text as it is, when open, whatever the setting.
  void writeRaw(std::string_view text);
  void flush();

 private:
  void writeOut(std::string_view text);

  int fd_ = -1;
  bool logging_ = false;
  bool saidWriteFailed_ = false;
  std::string pending_;
  std::chrono::steady_clock::time_point lastFlush_;
};

}  // namespace korvane::core
