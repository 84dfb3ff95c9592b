/*
 * Recognises package folders by extension and file type, and climbs from a path towards the root
 * to find the nearest one. The path itself is tested before its parents, so for /A.app/B.xpc/c the
 * folder B.xpc wins over A.app. Names are compared before the disk is asked, so an unlisted
 * extension costs no system call.
 */
#include "core/controller/KVFilePackage.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <sys/stat.h>

namespace korvane::core {
namespace {

// Entries must be lower case and without the dot, to match a lowered extension.
constexpr std::array<std::string_view, 18> kPackageExtensions = {
    "app",    "appex",    "bundle",      "component", "framework", "kext",    "mdimporter", "mpkg", "pkg",
    "plugin", "prefpane", "qlgenerator", "rtfd",      "saver",     "service", "wdgt",       "xpc",  "docset"};

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return out;
}

std::string parentFolder(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const auto slash = trimmed.find_last_of('/');
  // "a.app" gives "" and "/a.app" gives "/"; either value ends the climb.
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return trimmed.substr(0, slash);
}

}  // namespace

bool KVFilePackage::isFilePackage(const std::string& path) {
  std::string_view name = path;
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  if (const auto slash = name.find_last_of('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const auto dot = name.find_last_of('.');
  // Names such as ".app" and "a." count as having no extension.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
  const std::string extension = lowered(name.substr(dot + 1));
  if (std::find(kPackageExtensions.begin(), kPackageExtensions.end(), extension) == kPackageExtensions.end()) {
    return false;
  }
  struct stat info {};
  // lstat does not follow a final link, so a link named x.app is refused.
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string KVFilePackage::innermostEnclosingPackage(const std::string& path) {
  if (path == "/") return path;
  for (std::string current = path; !current.empty() && current != "/"; current = parentFolder(current)) {
    if (isFilePackage(current)) return current;
  }
  return path;
}

}  // namespace korvane::core
