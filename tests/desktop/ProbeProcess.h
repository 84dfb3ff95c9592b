#pragma once
// desktop_probe run as a child process (argument bytes passed exactly), with
// its standard output read line by line while the test's event loop runs.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace korvane::test {

class ProbeProcess {
 public:
  explicit ProbeProcess(const std::vector<std::string>& arguments);
  ~ProbeProcess();  // kills and reaps the probe if it still runs
  ProbeProcess(const ProbeProcess&) = delete;
  ProbeProcess& operator=(const ProbeProcess&) = delete;

  // Waits until the probe printed line (or 10 s passed), running Qt events.
  bool waitForLine(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits for the exit; its code, or -1 when it did not end in time or was signalled.
  int waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(10));
  const std::vector<std::string>& lines();

 private:
  void readLines();
  bool reap(bool block);

  pid_t pid_ = 0;
  int output_ = -1;
  int status_ = -1;
  std::string pending_;
  std::vector<std::string> lines_;
};

std::string probePath();

}  // namespace korvane::test
