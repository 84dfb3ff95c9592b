/*
 * Guards and tools that give a test a known environment. The log sink and TZ belong to the whole
 * process, so the guards swap them in their constructors and put the earlier value back in their
 * destructors; nested ones must end in reverse order. localDate uses the zone in force, so a
 * ScopedTimeZone has to exist before it is called.
 */
#include "tests/app/schedule/ScheduleTestSupport.h"

#include <memory>
#include <mutex>

#include "platform/base/ProgramSearch.h"
#include "platform/process/ChildProcess.h"

#include <gtest/gtest.h>

namespace korvane::test {

// The sink holds a share of this, so a worker thread still logging while the capture ends writes
// to live memory.
struct CapturedSystemLog::Shared {
  std::mutex mutex;
  std::vector<std::string> lines;
};

CapturedSystemLog::CapturedSystemLog() : shared_(std::make_shared<Shared>()) {
  // Lines come from worker threads too.
  previous_ = systemlog::setSink([shared = shared_](std::string_view line) {
    std::lock_guard lock(shared->mutex);
    shared->lines.emplace_back(line);
  });
}

CapturedSystemLog::~CapturedSystemLog() { systemlog::setSink(previous_); }

std::vector<std::string> CapturedSystemLog::lines() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->lines;
}

bool CapturedSystemLog::contains(const std::string& text) const {
  for (const std::string& line : lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

ScopedTimeZone::ScopedTimeZone(const std::string& rule) {
  tz_.emplace("TZ", rule);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  tz_.reset();
  // TZ is put back first; tzset then makes the C library read it again.
  tzset();
}

plist::Date localDate(int hour, int minute) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 21;
  local.tm_hour = hour;
  local.tm_min = minute;
  // Lets mktime work out whether daylight saving applies.
  local.tm_isdst = -1;
  return plist::Date::fromUnixSeconds(static_cast<double>(std::mktime(&local)));
}

AnalyzeResult systemdAnalyze(const std::vector<std::string>& args, bool debug) {
  // Not through $PATH, which the tests point at their stand-ins.
  const std::string program = programs::find("systemd-analyze", {"/usr/bin", "/bin", "/usr/sbin", "/sbin"});
  if (program.empty()) {
    ADD_FAILURE() << "systemd-analyze is missing (Debian package systemd, scripts/packages.txt)";
    return {};
  }
  process::SpawnOptions options;
  // No manager to talk to: the tool checks files only.
  if (debug) options.environment.push_back("SYSTEMD_LOG_LEVEL=debug");
  const auto done = process::runToEnd(program, args, options);
  if (!done) return {};
  // A tool ended by a signal has no exit code and counts as -1.
  return {done->status.exited() ? done->status.code : -1, done->output + done->error};
}

}  // namespace korvane::test
