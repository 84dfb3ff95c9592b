#pragma once
// A property-list value: the types of Apple's property lists, which the suite
// uses for its preferences, job files and saved searches.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvane::plist {

// Seconds since 2001-01-01 00:00:00 UTC, as property lists count time.
struct Date {
  double sinceReferenceDate = 0;
  static constexpr double kReferenceToUnix = 978307200.0;
  static Date fromUnixSeconds(double unixSeconds) { return Date{unixSeconds - kReferenceToUnix}; }
  static Date now();
  double unixSeconds() const { return sinceReferenceDate + kReferenceToUnix; }
  bool operator==(const Date&) const = default;
};

using Data = std::vector<std::uint8_t>;
class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;

// Integers are signed 64-bit; a stored integer above INT64_MAX (binary lists
// can hold one) keeps its exact value as Unsigned.
struct Unsigned {
  std::uint64_t value = 0;
  bool operator==(const Unsigned&) const = default;
};

class Value {
 public:
  using Storage = std::variant<bool, std::int64_t, Unsigned, double, std::string, Date, Data, Array, Dictionary>;

  Value() : storage_(false) {}
  Value(bool v) : storage_(v) {}
  Value(int v) : storage_(static_cast<std::int64_t>(v)) {}
  Value(std::int64_t v) : storage_(v) {}
  Value(Unsigned v) : storage_(v) {}
  Value(double v) : storage_(v) {}
  Value(const char* v) : storage_(std::string(v)) {}
  Value(std::string v) : storage_(std::move(v)) {}
  Value(Date v) : storage_(v) {}
  Value(Data v) : storage_(std::move(v)) {}
  Value(Array v) : storage_(std::move(v)) {}
  Value(Dictionary v) : storage_(std::move(v)) {}

  const Storage& storage() const { return storage_; }
  bool operator==(const Value& other) const { return storage_ == other.storage_; }

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(storage_);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&storage_);
  }
  template <class T>
  T* get() {
    return std::get_if<T>(&storage_);
  }

  bool isNumber() const { return is<bool>() || is<std::int64_t>() || is<Unsigned>() || is<double>(); }

  // NSNumber-style readings: booleans and numbers convert; anything else is
  // false / 0 (texts are not numbers here).
  bool boolValue() const;
  std::int64_t integerValue() const;
  double realValue() const;

  const std::string* string() const { return get<std::string>(); }
  const Array* array() const { return get<Array>(); }
  const Dictionary* dictionary() const { return get<Dictionary>(); }

  // The value under key when this is a dictionary.
  const Value* find(const std::string& key) const;

 private:
  Storage storage_;
};

}  // namespace korvane::plist
