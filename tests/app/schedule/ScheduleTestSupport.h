#pragma once
// Shared by the schedule tests: the system log caught in memory, a time zone
// of our choosing, dates at a local hour and minute, and systemd-analyze.
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/SystemLog.h"
#include "platform/plist/PlistValue.h"
#include "tests/support/ScopedEnv.h"

namespace korvane::test {

class CapturedSystemLog {
 public:
  CapturedSystemLog();
  ~CapturedSystemLog();
  std::vector<std::string> lines() const;
  bool contains(const std::string& text) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  systemlog::Sink previous_;
};

// TZ for a scope (a POSIX rule such as "UTC0" or "XST-2" needs no zone files).
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& rule);
  ~ScopedTimeZone();

 private:
  std::optional<ScopedEnv> tz_;
};

// A date on 2026-12-21 at hour:minute in the time zone now in force.
plist::Date localDate(int hour, int minute);

// systemd-analyze with args; its status, standard output and standard error together.
struct AnalyzeResult {
  int status = -1;
  std::string text;
};
AnalyzeResult systemdAnalyze(const std::vector<std::string>& args, bool debug = false);

}  // namespace korvane::test
