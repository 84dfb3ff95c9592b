#include "core/infected/QuarantineName.h"

#include <cstdio>

namespace korvane::core {
namespace {

// A cut that keeps whole UTF-8 sequences (continuation bytes are 10xxxxxx);
// bytes that are no UTF-8 are cut where they fall.
std::string_view cutTo(std::string_view text, std::size_t size) {
  if (text.size() <= size) return text;
  std::size_t end = size;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end > 0 ? end : size);
}

// stem + middle + "." + extension, the stem shortened to fit kMaxNameBytes;
// an extension too long to keep beside the middle is part of the stem.
std::string fitted(std::string_view name, std::string_view middle) {
  const std::string ext = QuarantineName::extension(name);
  std::string_view stem = ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1);
  std::string tail(middle);
  if (!ext.empty()) tail += '.' + ext;
  if (tail.size() >= QuarantineName::kMaxNameBytes) {
    stem = name;
    tail = middle;
  }
  std::string next(cutTo(stem, QuarantineName::kMaxNameBytes - tail.size()));
  return next + tail;
}

}  // namespace

std::string QuarantineName::stamp(const std::tm& localTime) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
  return text;
}

std::string QuarantineName::extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot + 1));
}

std::string QuarantineName::nextName(std::string_view name, std::string_view stamp) {
  return fitted(name, " " + std::string(stamp));
}

std::string QuarantineName::nameAt(std::string_view found, std::string_view stamp, unsigned attempt) {
  std::string name(found);
  for (unsigned n = 1; n <= attempt; ++n) {
    std::string next = nextName(name, stamp);
    // At the length limit another stamp only replaces the cut one: count instead.
    if (next == name) return fitted(found, " " + std::string(stamp) + " " + std::to_string(attempt));
    name = std::move(next);
  }
  return name;
}

}  // namespace korvane::core
