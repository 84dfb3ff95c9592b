#pragma once
// The time functions of saved queries, in local time: $time.now(seconds),
// $time.today(days), $time.yesterday(days), $time.this_week(weeks),
// $time.this_month(months), $time.this_year(years), each with an optional
// signed offset, and $time.iso(ISO-8601 date or date and time).
#include <optional>
#include <string_view>

namespace korvane::search {

class QueryTime {
 public:
  // nowUnixSeconds: the moment the query is evaluated at.
  explicit QueryTime(double nowUnixSeconds);

  // The moment named by function ("now", "today", ..., "iso") and its argument
  // (the text between the parentheses; empty when there were none), in Unix
  // seconds; none when the function or argument is unknown or malformed.
  std::optional<double> evaluate(std::string_view function, std::string_view argument) const;

 private:
  std::optional<double> startOfDay(int dayOffset) const;
  std::optional<double> startOfWeek(int weekOffset) const;
  std::optional<double> startOfMonth(int monthOffset) const;
  std::optional<double> startOfYear(int yearOffset) const;
  static std::optional<double> parseIso(std::string_view text);

  double now_;
};

}  // namespace korvane::search
