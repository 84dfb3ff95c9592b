#pragma once
// The date text of the scan-log header, in the two forms of the runner's two
// builds: the locale's medium date and time (tickrun), or the fixed form
// "2001-03-24 15:45:00 +0000" in local time with its offset (tickrun-iso).
#include <ctime>
#include <string>

namespace korvane::runner {

enum class HeaderDateForm { LocaleMedium, Iso };

class HeaderDate {
 public:
  // The form for now, in the user's locale and time zone.
  static std::string now(HeaderDateForm form);

  // Medium date style and medium time style of localeName ("de_DE.UTF-8",
  // "C", ...), date before time, as ICU renders them. An empty timeZoneId
  // means the system's zone.
  static std::string localeMedium(std::time_t when, const std::string& localeName, const std::string& timeZoneId = {});

  // "YYYY-MM-DD HH:MM:SS +HHMM" in the local time zone (TZ).
  static std::string iso(std::time_t when);

  // The locale the user chose for dates: LC_ALL, else LC_TIME, else LANG.
  static std::string userTimeLocale();
};

}  // namespace korvane::runner
