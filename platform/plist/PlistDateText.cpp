/*
 * Converts between seconds since the start of 2001 and UTC date text. Both directions pass through
 * a day number counted from 1970, shifted by kReferenceDay: formatting splits off the time of day
 * and turns the days into a calendar date, and parsing checks the fields before doing the reverse.
 */
#include "platform/plist/PlistDateText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace korvane::plist {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Days from 1970-01-01 to 2001-01-01.
constexpr std::int64_t kReferenceDay = 11323;

// Proleptic Gregorian calendar, after H. Hinnant's days_from_civil.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last.
  // 2001-01-01 becomes year 2000, era 5, day 306 of the era: 5 * 146097 + 306 - 719468 = 11323.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of daysFromCivil: 11323 gives era 5 and doe 306, then mp 10, so month 1, day 1, and
// the year moves on from 2000 to 2001.
Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return Civil{static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, since it indexes the table.
unsigned daysInMonth(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `count` digits at text[pos].
bool readDigits(std::string_view text, std::size_t pos, std::size_t count, unsigned& out) {
  if (pos + count > text.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<std::string> formatDateText(Date date) {
  const double seconds = date.sinceReferenceDate;
  // Years 0001-9999 lie within -6.4e10 to 2.6e11 seconds of 2001.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 3e11) return std::nullopt;
  const double whole = std::floor(seconds);
  const auto total = static_cast<std::int64_t>(whole);
  std::int64_t days = total / kSecondsPerDay;
  std::int64_t secondOfDay = total % kSecondsPerDay;
  // Division truncates toward zero, so times before 2001 need a borrowed day: -0.5 floors to -1,
  // which becomes day -1, second 86399, or 2000-12-31T23:59:59Z.
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }
  const Civil civil = civilFromDays(days + kReferenceDay);
  if (civil.year < 1 || civil.year > 9999) return std::nullopt;

  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(civil.year), civil.month,
                civil.day, static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                static_cast<int>(secondOfDay % 60));
  std::string text = buffer;
  text += 'Z';
  return text;
}

std::optional<Date> parseDateText(std::string_view text) {
  unsigned year, month, day, hour, minute, second;
  // The length test comes first, so the fixed positions read after it exist.
  if (text.size() < 20 || !readDigits(text, 0, 4, year) || text[4] != '-' || !readDigits(text, 5, 2, month) ||
      text[7] != '-' || !readDigits(text, 8, 2, day) || text[10] != 'T' || !readDigits(text, 11, 2, hour) ||
      text[13] != ':' || !readDigits(text, 14, 2, minute) || text[16] != ':' || !readDigits(text, 17, 2, second) ||
      text.back() != 'Z')
    return std::nullopt;
  // The month is checked before daysInMonth uses it. Second 60 is refused, so leap seconds do not
  // parse.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59)
    return std::nullopt;

  double fraction = 0;
  // What stands between the seconds and the final Z; empty for a 20-character text.
  const std::string_view rest = text.substr(19, text.size() - 20);
  if (!rest.empty()) {
    if (rest[0] != '.' || rest.size() < 2 || rest.size() > 400) return std::nullopt;
    for (char c : rest.substr(1))
      if (c < '0' || c > '9') return std::nullopt;
    // The digits were checked above, so from_chars sees only a plain decimal such as "0.25", with
    // no sign or exponent.
    std::string decimal = "0" + std::string(rest);
    auto [end, ec] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), fraction);
    if (ec != std::errc{} || end != decimal.data() + decimal.size()) return std::nullopt;
  }
  const std::int64_t days = daysFromCivil(year, month, day) - kReferenceDay;
  const std::int64_t whole = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  // The fraction is added for dates before 2001 too: 2000-12-31T23:59:59.5Z gives -1 + 0.5 = -0.5.
  return Date{static_cast<double>(whole) + fraction};
}

}  // namespace korvane::plist
