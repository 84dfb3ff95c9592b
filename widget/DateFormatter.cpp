/*
 * Turns a date into text in ICU's medium styles: the environment's locale name is cut down to an
 * ICU id, the constructor builds one formatter from it, and format() uses that for each date.
 */
#include "widget/DateFormatter.h"

#include <cstdlib>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace korvane::widget {

std::string DateFormatter::userLocaleName() {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "C";
}

std::string DateFormatter::icuLocaleId(const std::string& localeName) {
  std::string id = localeName.substr(0, localeName.find_first_of(".@"));
  if (id.empty() || id == "C" || id == "POSIX") return "en_US_POSIX";
  return id;
}

DateFormatter::DateFormatter(const std::string& localeName)
    : format_(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium,
                                                      icu::Locale(icuLocaleId(localeName).c_str()))) {}

DateFormatter::~DateFormatter() = default;

std::string DateFormatter::format(const plist::Date& date) const {
  // The formatter is null when ICU could not make one; the text is then empty.
  if (!format_) return {};
  icu::UnicodeString text;
  // UDate counts milliseconds: 1797762600 seconds become 1797762600000.
  format_->format(static_cast<UDate>(date.unixSeconds() * 1000.0), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace korvane::widget
