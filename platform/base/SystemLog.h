#pragma once
// The system log: fixed English diagnostic lines under the program's name.
// Lines go to syslog(3) (journald keeps them). Tests read them in two ways: an
// in-process sink, or, for a child program, the file named by the environment
// variable KORVANE_SYSLOG_CAPTURE, to which every line is appended as well.
#include <functional>
#include <string>
#include <string_view>

namespace korvane::systemlog {

void setProgramName(std::string name);
const std::string& programName();

void write(std::string_view line);

// Replaces the in-process destination (nullptr restores syslog); returns the old one.
using Sink = std::function<void(std::string_view line)>;
Sink setSink(Sink sink);

}  // namespace korvane::systemlog
