#pragma once
// The user's crontab as text: our marked block of schedule lines among the
// user's own lines, which are kept byte for byte, and the filter of the
// clean-up of schedules that older versions kept in the crontab.
#include <optional>
#include <string>
#include <vector>

#include "app/logic/schedule/ScheduleCalendar.h"

namespace korvane::app::crontab_text {

inline constexpr const char* kBlockBegin = "# BEGIN korvane schedule";
inline constexpr const char* kBlockEnd = "# END korvane schedule";

struct Parts {
  std::string before;              // whole lines, each with its line feed
  std::vector<std::string> block;  // our lines, without markers or line feeds
  std::string after;
  bool hadBlock = false;
};

// None when the markers do not pair up (an end before a beginning, a
// beginning without an end, a second block): a table we could not rewrite
// without guessing which lines are the user's.
std::optional<Parts> split(const std::string& table);

// The table with the block in its place (at the end when there was none);
// an empty block leaves the markers out too.
std::string join(const Parts& parts);

// The legacy clean-up: every line outside our block that holds "no crontab
// for", "clamscan", "Tickrun scan", "freshclam" or "Tickrun update" removed.
// That includes the user's own lines that name those programs.
std::string withoutLegacyLines(const std::string& table);

// "30 8 * * 1 '/usr/libexec/korvane/tickrun' scan": cron hands the command
// to /bin/sh, so the path is single-quoted, and "%" (cron's line break) is
// escaped. None for a path no crontab line can hold (line breaks, control
// characters, backslashes, which cron's own escape makes ambiguous) or not absolute.
std::optional<std::string> lineFor(const CalendarEntry& entry, const std::string& runner, const std::string& argument);

// Whether a block line runs the runner with argument (its last word).
bool runs(const std::string& line, const std::string& argument);

}  // namespace korvane::app::crontab_text
