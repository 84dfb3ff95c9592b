#pragma once
// Dates as the user's locale writes them, in the medium date and medium time
// styles, in the local time zone.
#include <memory>
#include <string>

#include "platform/plist/PlistValue.h"

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class DateFormat;
U_NAMESPACE_END

namespace korvane::widget {

class DateFormatter {
 public:
  // localeName as the environment writes it ("de_DE.UTF-8", "C", ...).
  explicit DateFormatter(const std::string& localeName);
  ~DateFormatter();
  DateFormatter(const DateFormatter&) = delete;
  DateFormatter& operator=(const DateFormatter&) = delete;

  // The locale for dates: LC_ALL, else LC_TIME, else LANG, else "C".
  static std::string userLocaleName();
  // "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" -> "en_US_POSIX".
  static std::string icuLocaleId(const std::string& localeName);

  std::string format(const plist::Date& date) const;

 private:
  std::unique_ptr<icu::DateFormat> format_;
};

}  // namespace korvane::widget
