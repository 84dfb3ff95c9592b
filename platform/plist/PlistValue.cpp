/*
 * Reads a stored value as a boolean, integer or real: each method tries the stored alternatives in
 * turn and falls back to false or 0. realValue() leans on integerValue() for what is neither a
 * double nor an Unsigned.
 */
#include "platform/plist/PlistValue.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace korvane::plist {

Date Date::now() {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  return fromUnixSeconds(static_cast<double>(micros) / 1e6);
}

bool Value::boolValue() const {
  if (const auto* b = get<bool>()) return *b;
  if (const auto* i = get<std::int64_t>()) return *i != 0;
  if (const auto* u = get<Unsigned>()) return u->value != 0;
  // NaN differs from 0.0 and so reads as true, though integerValue() gives 0 for it.
  if (const auto* d = get<double>()) return *d != 0.0;
  return false;
}

std::int64_t Value::integerValue() const {
  if (const auto* b = get<bool>()) return *b ? 1 : 0;
  if (const auto* i = get<std::int64_t>()) return *i;
  // Out-of-range values saturate (a plain cast of those is undefined); NaN is 0.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  if (const auto* u = get<Unsigned>())
    return u->value > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u->value);
  if (const auto* d = get<double>()) {
    if (std::isnan(*d)) return 0;
    // This is 2^63; INT64_MAX has no exact double and would round up to it. -2^63 is exact, so the
    // lower test lets it through.
    if (*d >= 9223372036854775808.0) return kMax;
    if (*d < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(*d);
  }
  return 0;
}

double Value::realValue() const {
  if (const auto* d = get<double>()) return *d;
  // Taken before integerValue(), which would cap 18446744073709551615 at 9223372036854775807.
  if (const auto* u = get<Unsigned>()) return static_cast<double>(u->value);
  return static_cast<double>(integerValue());
}

const Value* Value::find(const std::string& key) const {
  const auto* dict = dictionary();
  // The result points into this value's own map and lasts no longer than that entry.
  if (dict == nullptr) return nullptr;
  auto it = dict->find(key);
  return it == dict->end() ? nullptr : &it->second;
}

}  // namespace korvane::plist
