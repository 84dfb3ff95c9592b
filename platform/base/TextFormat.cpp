/*
 * Fills the placeholders of a pattern from a list of typed arguments. The conversion letter
 * selects one of three renderings, and the argument's stored type decides how that rendering is
 * made. No pattern text reaches printf, so a wrong placeholder in a translation cannot misread
 * memory.
 */
#include "platform/base/TextFormat.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace korvane::text {

std::string FormatArg::asText() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, double>) {
          char buffer[64];
          // Six significant digits without trailing zeros: 0.5 gives "0.5", 1234567.0 gives
          // "1.23457e+06".
          std::snprintf(buffer, sizeof buffer, "%g", v);
          return buffer;
        } else {
          return std::to_string(v);
        }
      },
      value_);
}

std::string FormatArg::asInteger() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, double>) {
          // Converting NaN, an infinity or a value beyond long long is
          // undefined; the integer part is written out in full instead.
          if (std::isnan(v)) return "nan";
          if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
          char buffer[512];
          // Cuts toward zero: 2.9 gives "2" and -0.5 gives "0". The largest double has 309 digits,
          // which the buffer holds.
          std::snprintf(buffer, sizeof buffer, "%.0f", std::trunc(v) + 0.0);  // + 0.0: no "-0"
          return buffer;
        } else {
          return std::to_string(v);
        }
      },
      value_);
}

std::string FormatArg::asReal() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return v;
        } else {
          char buffer[512];
          std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(v));
          return buffer;
        }
      },
      value_);
}

std::string format(std::string_view pattern, std::initializer_list<FormatArg> args) {
  const std::vector<FormatArg> list(args);
  std::string out;
  out.reserve(pattern.size() + 32);
  // Counts the arguments taken by placeholders without a position; positional ones leave it alone.
  // In "%2$@ %d" the first takes argument 2 and %d still takes argument 1.
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A lone % at the very end is copied as it is.
    if (pattern[i] != '%' || i + 1 >= pattern.size()) {
      out += pattern[i];
      continue;
    }
    std::size_t j = i + 1;
    if (pattern[j] == '%') {
      out += '%';
      i = j;
      continue;
    }
    // Optional position "N$".
    std::size_t position = 0;
    std::size_t k = j;
    while (k < pattern.size() && pattern[k] >= '0' && pattern[k] <= '9') {
      position = position * 10 + static_cast<std::size_t>(pattern[k] - '0');
      ++k;
    }
    if (k < pattern.size() && pattern[k] == '$' && position > 0) {
      j = k + 1;
    } else {
      // Digits without a $ are no position, and j still points at the first of them. "%5d"
      // therefore meets the conversion '5', which is unknown, and comes out unchanged.
      position = 0;
    }
    // Length modifiers we accept and ignore.
    while (j < pattern.size() && (pattern[j] == 'l' || pattern[j] == 'q' || pattern[j] == 'h')) ++j;
    // The pattern ended inside a placeholder, as in "50%l", so the rest is copied literally.
    if (j >= pattern.size()) {
      out.append(pattern.substr(i));
      break;
    }
    const char conversion = pattern[j];
    const std::size_t index = position > 0 ? position - 1 : next++;
    const FormatArg* arg = index < list.size() ? &list[index] : nullptr;
    switch (conversion) {
      case '@':
      case 's':
        if (arg) out += arg->asText();
        break;
      case 'd':
      case 'i':
      case 'u':
        if (arg) out += arg->asInteger();
        break;
      case 'f':
        if (arg) out += arg->asReal();
        break;
      default:
        out.append(pattern.substr(i, j - i + 1));
        // An unknown conversion uses up no argument: in "%x %d" the %d still gets the first one.
        if (position == 0) --next;
        break;
    }
    i = j;
  }
  return out;
}

}  // namespace korvane::text
