#include "platform/plist/PlistValue.h"

#include <chrono>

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
  if (const auto* d = get<double>()) return *d != 0.0;
  return false;
}

std::int64_t Value::integerValue() const {
  if (const auto* b = get<bool>()) return *b ? 1 : 0;
  if (const auto* i = get<std::int64_t>()) return *i;
  if (const auto* u = get<Unsigned>()) return static_cast<std::int64_t>(u->value);
  if (const auto* d = get<double>()) return static_cast<std::int64_t>(*d);
  return 0;
}

double Value::realValue() const {
  if (const auto* d = get<double>()) return *d;
  if (const auto* u = get<Unsigned>()) return static_cast<double>(u->value);
  return static_cast<double>(integerValue());
}

const Value* Value::find(const std::string& key) const {
  const auto* dict = dictionary();
  if (dict == nullptr) return nullptr;
  auto it = dict->find(key);
  return it == dict->end() ? nullptr : &it->second;
}

}  // namespace korvane::plist
