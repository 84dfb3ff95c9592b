/*
 * Renders a time as header text, through ICU in the user's locale or through strftime in a fixed
 * form. now() reads the clock once and picks between the two. The ICU form falls back to the fixed
 * one when no formatter can be made, so a caller gets a date either way.
 */
#include "runner/HeaderDate.h"

#include <cstdlib>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace korvane::runner {
namespace {

// "de_DE.UTF-8@euro" -> "de_DE"; the POSIX locales become ICU's POSIX English.
std::string icuLocaleId(const std::string& posixName) {
  // A name with neither separator is kept whole, since substr accepts npos as the length.
  std::string name = posixName.substr(0, posixName.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "en_US_POSIX";
  return name;
}

}  // namespace

std::string HeaderDate::userTimeLocale() {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    // A variable set to empty text counts as unset, so the search moves on to the next one.
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "C";
}

std::string HeaderDate::localeMedium(std::time_t when, const std::string& localeName, const std::string& timeZoneId) {
  const icu::Locale locale(icuLocaleId(localeName).c_str());
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, locale));
  if (!format) return iso(when);  // no ICU data: still a readable date
  if (!timeZoneId.empty()) {
    // The formatter takes ownership of the zone. ICU answers an unknown id with a zone that
    // behaves as GMT, not with null.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneId)));
  }
  icu::UnicodeString rendered;
  // ICU counts milliseconds where time_t counts seconds.
  format->format(static_cast<UDate>(when) * 1000.0, rendered);
  std::string out;
  rendered.toUTF8String(out);
  return out;
}

std::string HeaderDate::iso(std::time_t when) {
  // localtime_r is not required to read TZ itself, so the zone is loaded first.
  tzset();
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[64];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S %z", &local);
  return std::string(buffer, n);
}

std::string HeaderDate::now(HeaderDateForm form) {
  const std::time_t when = std::time(nullptr);
  return form == HeaderDateForm::Iso ? iso(when) : localeMedium(when, userTimeLocale());
}

}  // namespace korvane::runner
