#pragma once
// The texts of a scheduled job's systemd user units: a one-shot service that
// runs the schedule runner with the job's argument, and a timer with one
// OnCalendar= line per calendar entry that catches up on runs missed while
// the machine was off (Persistent=true).
//
// systemd takes a command line apart itself: words in double quotes with C
// escapes, "%" starting a specifier and "$" a variable (in arguments). Its
// executable names may not hold quotes or backslashes at all; a runner whose
// path does is started through env(1), which execs it directly, no shell.
#include <optional>
#include <string>
#include <vector>

#include "app/logic/schedule/ScheduleCalendar.h"
#include "app/logic/schedule/ScheduledJob.h"

namespace korvane::app::systemd_units {

struct Units {
  std::string service;
  std::string timer;
};

struct ExecStart {
  std::optional<std::string> value;  // the ExecStart= value
  std::string error;                 // why the runner cannot be named, when no value
};

// envProgram: the absolute path of env(1), for runners systemd cannot name.
ExecStart execStartFor(const std::string& runner, const std::string& argument, const std::string& envProgram);

Units unitsFor(const ScheduledJob& job, const std::vector<CalendarEntry>& entries, const std::string& execStart);

// Valid UTF-8 without control characters: what a unit file (one line a
// setting) can carry.
bool isUnitText(const std::string& text);

}  // namespace korvane::app::systemd_units
