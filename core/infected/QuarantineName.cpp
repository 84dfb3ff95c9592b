/*
 * Finds the next name to try in the quarantine folder by cutting the taken name at its last usable
 * dot and putting the stamp in between.
 */
#include "core/infected/QuarantineName.h"

#include <cstdio>

namespace korvane::core {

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
  const std::string ext = extension(name);
  // A trailing dot counts as no extension, so "notes." becomes "notes. 14.05.09".
  std::string next(ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1));
  next += ' ';
  next += stamp;
  if (!ext.empty()) next += '.' + ext;
  return next;
}

}  // namespace korvane::core
