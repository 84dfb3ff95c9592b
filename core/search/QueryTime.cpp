/*
 * Turns the name and argument of a time function into Unix seconds. evaluate hands "iso" to
 * parseIso and reads the argument of the others as a whole-number offset. Apart from "now", those
 * break now_ into local calendar fields, set them to the start of the period, shift one field and
 * let mktime normalize the result. now_ stays as constructed, so all functions of one object count
 * from the same moment.
 */
#include "core/search/QueryTime.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <string>

namespace korvane::search {
namespace {

// An empty text counts as 0, so a function without an argument means the current period.
// from_chars accepts a minus but no plus, hence the plus is dropped first; "3d" fails because the
// text must be used up.
std::optional<long> parseOffset(std::string_view text) {
  if (text.empty()) return 0L;
  if (text.front() == '+') text.remove_prefix(1);
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < -1000000 || value > 1000000) return std::nullopt;  // keeps the calendar arithmetic in range
  return value;
}

std::optional<std::tm> localTime(double unixSeconds) {
  // Rounds down rather than toward zero, so -0.5 falls in second -1.
  const auto seconds = static_cast<std::time_t>(std::floor(unixSeconds));
  std::tm parts{};
  if (localtime_r(&seconds, &parts) == nullptr) return std::nullopt;
  return parts;
}

std::optional<double> fromLocal(std::tm parts) {
  parts.tm_isdst = -1;  // let the zone rules decide across a change of daylight saving
  const std::time_t seconds = std::mktime(&parts);
  // mktime also answers -1 for the second before the epoch, so in 1969 that value is taken as a
  // time and not as a failure.
  if (seconds == static_cast<std::time_t>(-1) && parts.tm_year != 69) return std::nullopt;
  return static_cast<double>(seconds);
}

// Reads exactly count digits from position at. ok is cleared but never set, so a caller can read
// several fields and test it once.
int digits(std::string_view text, std::size_t at, std::size_t count, bool& ok) {
  int value = 0;
  if (at + count > text.size()) {
    ok = false;
    return 0;
  }
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      ok = false;
      return 0;
    }
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long daysFromCivil(long year, unsigned month, unsigned day) {
  // January and February count as the end of the year before, which puts the leap day last.
  // 1970-01-01 becomes year 1969: era 4, year of era 369, day of year 306, day of era 135080, and
  // 4 * 146097 + 135080 - 719468 = 0.
  year -= month <= 2;
  // Integer division drops toward zero, so negative years are shifted first: -1 gives -400 / 400 =
  // era -1, year of era 399.
  const long era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<long>(dayOfEra) - 719468;
}

}  // namespace

QueryTime::QueryTime(double nowUnixSeconds) : now_(nowUnixSeconds) {}

std::optional<double> QueryTime::evaluate(std::string_view function, std::string_view argument) const {
  if (function == "iso") return parseIso(argument);
  const auto offset = parseOffset(argument);
  if (!offset) return std::nullopt;
  // parseOffset's limit keeps this conversion exact, and startOfWeek's product within 7,000,000
  // days.
  const int n = static_cast<int>(*offset);
  if (function == "now") return now_ + static_cast<double>(*offset);
  if (function == "today") return startOfDay(n);
  if (function == "yesterday") return startOfDay(n - 1);
  if (function == "this_week") return startOfWeek(n);
  if (function == "this_month") return startOfMonth(n);
  if (function == "this_year") return startOfYear(n);
  return std::nullopt;
}

std::optional<double> QueryTime::startOfDay(int dayOffset) const {
  auto parts = localTime(now_);
  if (!parts) return std::nullopt;
  parts->tm_hour = parts->tm_min = parts->tm_sec = 0;
  // mktime carries a day outside the month: 1 March with offset -1 becomes day 0, the last of
  // February. Shifting the day and not the seconds still lands on midnight when a day has 23 or 25
  // hours.
  parts->tm_mday += dayOffset;
  return fromLocal(*parts);
}

// Weeks begin on Sunday, as in the default (C and US English) calendar.
std::optional<double> QueryTime::startOfWeek(int weekOffset) const {
  auto parts = localTime(now_);
  if (!parts) return std::nullopt;
  parts->tm_hour = parts->tm_min = parts->tm_sec = 0;
  // tm_wday is 0 on Sunday. On Wednesday the 15th, offset -1 gives 15 - 7 - 3 = 5, the Sunday of
  // the week before.
  parts->tm_mday += weekOffset * 7 - parts->tm_wday;
  return fromLocal(*parts);
}

std::optional<double> QueryTime::startOfMonth(int monthOffset) const {
  auto parts = localTime(now_);
  if (!parts) return std::nullopt;
  parts->tm_hour = parts->tm_min = parts->tm_sec = 0;
  // Set to 1 so that a shift from the 31st into a shorter month cannot spill into the next one.
  parts->tm_mday = 1;
  parts->tm_mon += monthOffset;
  return fromLocal(*parts);
}

std::optional<double> QueryTime::startOfYear(int yearOffset) const {
  auto parts = localTime(now_);
  if (!parts) return std::nullopt;
  parts->tm_hour = parts->tm_min = parts->tm_sec = 0;
  parts->tm_mday = 1;
  parts->tm_mon = 0;
  parts->tm_year += yearOffset;
  return fromLocal(*parts);
}

// YYYY-MM-DD, optionally followed by THH:MM[:SS] and Z or ±HH[:]MM; a time
// without a zone is local time, and a date alone is local midnight.
std::optional<double> QueryTime::parseIso(std::string_view text) {
  bool ok = true;
  const int year = digits(text, 0, 4, ok);
  const int month = digits(text, 5, 2, ok);
  const int day = digits(text, 8, 2, ok);
  // ok comes first: it proves that there are ten characters, which the reads at 4 and 7 rely on.
  if (!ok || text[4] != '-' || text[7] != '-' || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  int hour = 0, minute = 0, second = 0;
  std::size_t at = 10;
  if (at < text.size()) {
    if (text[at] != 'T' && text[at] != ' ') return std::nullopt;
    hour = digits(text, at + 1, 2, ok);
    minute = digits(text, at + 4, 2, ok);
    if (!ok || text[at + 3] != ':') return std::nullopt;
    at += 6;
    if (at < text.size() && text[at] == ':') {
      second = digits(text, at + 1, 2, ok);
      at += 3;
    }
    // When digits are missing, at may already lie past the end, so this must return before at is
    // used again. Second 60 is accepted and carries into the next minute.
    if (!ok || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  }
  if (at == text.size()) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return fromLocal(parts);
  }
  long zoneSeconds = 0;
  if (text.substr(at) != "Z") {
    const char sign = text[at];
    if (sign != '+' && sign != '-') return std::nullopt;
    const int zoneHours = digits(text, at + 1, 2, ok);
    std::size_t minutesAt = at + 3;
    if (minutesAt < text.size() && text[minutesAt] == ':') ++minutesAt;
    const int zoneMinutes = digits(text, minutesAt, 2, ok);
    if (!ok || minutesAt + 2 != text.size() || zoneHours > 23 || zoneMinutes > 59) return std::nullopt;
    // Clocks east of UTC run ahead, so the offset is subtracted below: 1970-01-01T01:00+01:00
    // gives 3600 - 3600 = 0.
    zoneSeconds = (zoneHours * 3600L + zoneMinutes * 60L) * (sign == '-' ? -1 : 1);
  }
  // mktime would apply the local zone, so a time with its own zone is computed directly.
  const long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return static_cast<double>(days * 86400L + hour * 3600L + minute * 60L + second - zoneSeconds);
}

}  // namespace korvane::search
