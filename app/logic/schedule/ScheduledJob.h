#pragma once
// The two scheduled jobs, what each reads from the preferences and what the
// units that run it are called.
#include <string>

namespace korvane::app {

struct ScheduledJob {
  std::string name;            // "clamscan", "freshclam": the label's last part
  std::string runnerArgument;  // "scan", "update"
  std::string description;     // the units' Description=
  const char* daysKey;
  const char* timeKey;
  bool needsScheduledPaths;  // written only while "ScheduledScans" holds an entry

  std::string label() const;        // org.korvane.Korvane.clamscan
  std::string serviceUnit() const;  // label() + ".service"
  std::string timerUnit() const;    // label() + ".timer"

  static const ScheduledJob& scan();
  static const ScheduledJob& update();
};

}  // namespace korvane::app
