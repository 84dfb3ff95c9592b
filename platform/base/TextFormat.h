#pragma once
// printf-like formatting of the suite's localised and diagnostic texts. The
// placeholders are "%@" (text), "%d", "%i", "%ld", "%lu", "%qu", "%u" (integers),
// "%f" (six decimals, as printf), "%s" (text), "%%", and the positional forms
// "%1$@" and so on. A placeholder without an argument is left out; an argument
// of the wrong kind is rendered as best it can, never as undefined behaviour.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace korvane::text {

class FormatArg {
 public:
  FormatArg(std::string_view value) : value_(std::string(value)) {}
  FormatArg(const std::string& value) : value_(value) {}
  FormatArg(const char* value) : value_(std::string(value ? value : "")) {}
  FormatArg(int value) : value_(static_cast<std::int64_t>(value)) {}
  FormatArg(long value) : value_(static_cast<std::int64_t>(value)) {}
  FormatArg(long long value) : value_(static_cast<std::int64_t>(value)) {}
  FormatArg(unsigned value) : value_(static_cast<std::uint64_t>(value)) {}
  FormatArg(unsigned long value) : value_(static_cast<std::uint64_t>(value)) {}
  FormatArg(unsigned long long value) : value_(static_cast<std::uint64_t>(value)) {}
  FormatArg(double value) : value_(value) {}

  std::string asText() const;
  std::string asInteger() const;
  std::string asReal() const;

 private:
  std::variant<std::string, std::int64_t, std::uint64_t, double> value_;
};

std::string format(std::string_view pattern, std::initializer_list<FormatArg> args);

}  // namespace korvane::text
