/*
 * Reads version text into a whole major number and a decimal minor number, and orders such pairs.
 * parse splits at the first dot and gives each side to a lenient reader, which skips blanks, takes
 * the longest leading number and yields 0 when there is none. The comparisons weigh the minor
 * numbers only when the majors are equal.
 */
#include "core/engine/KVEngineVersion.h"

#include <charconv>
#include <climits>

namespace korvane::core {
namespace {

std::string_view skipBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  return text;
}

std::size_t digitsAt(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end - at;
}

}  // namespace

int leadingInteger(std::string_view text) {
  text = skipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Wider than int: the range check below runs after each digit, so value is at most INT_MAX when
  // it is multiplied by ten and cannot overflow.
  long long value = 0;
  for (char c : text.substr(0, digitsAt(text, 0))) {
    value = value * 10 + (c - '0');
    if (value > INT_MAX) return negative ? INT_MIN : INT_MAX;  // saturates, never overflows
  }
  return static_cast<int>(negative ? -value : value);
}

double leadingDecimal(std::string_view text) {
  text = skipBlanks(text);
  // Only [sign] digits [. digits]: no exponents, no "inf" or "nan", no locale.
  std::size_t length = 0;
  if (length < text.size() && (text[length] == '+' || text[length] == '-')) ++length;
  const std::size_t integral = digitsAt(text, length);
  length += integral;
  std::size_t fraction = 0;
  if (length < text.size() && text[length] == '.') {
    fraction = digitsAt(text, length + 1);
    // A dot counts once a digit stands on either side of it: "4.6.1" is cut to "4.6", while a lone
    // "." falls through to 0.
    if (fraction > 0 || integral > 0) length += 1 + fraction;
  }
  if (integral == 0 && fraction == 0) return 0.0;
  std::string_view number = text.substr(0, length);
  const bool negative = number.front() == '-';
  // from_chars accepts no plus sign, so both signs are dropped here and the minus is put back at
  // the end.
  if (number.front() == '+' || number.front() == '-') number.remove_prefix(1);
  double value = 0.0;
  std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
  return negative ? -value : value;
}

KVEngineVersion KVEngineVersion::parse(std::string_view text) {
  const auto dot = text.find('.');
  KVEngineVersion version;
  version.major = leadingInteger(text.substr(0, dot));
  version.minor = dot == std::string_view::npos ? 0.0 : leadingDecimal(text.substr(dot + 1));
  return version;
}

bool KVEngineVersion::isAtLeast(int otherMajor, double otherMinor) const {
  return major != otherMajor ? major > otherMajor : minor >= otherMinor;
}

bool KVEngineVersion::isAbove(int otherMajor, double otherMinor) const {
  return major != otherMajor ? major > otherMajor : minor > otherMinor;
}

bool KVEngineVersion::isOlderThan(const KVEngineVersion& other) const { return other.isAbove(major, minor); }

}  // namespace korvane::core
