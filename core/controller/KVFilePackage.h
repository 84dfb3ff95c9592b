#pragma once
// File packages: folders that a desktop shows as one document or program.
// Here that is a real folder (not a link to one) whose extension names a
// package kind: ".app", ".bundle", ".framework", ".plugin", ".kext", ".pkg",
// ".mpkg", ".rtfd" and the other bundle kinds, in any letter case.
#include <string>

namespace korvane::core {

class KVFilePackage {
 public:
  static bool isFilePackage(const std::string& path);

  // Where a detection in path is reported: "/" for "/"; else the innermost
  // package enclosing path (path itself included, "/" excluded); else path.
  static std::string innermostEnclosingPackage(const std::string& path);
};

}  // namespace korvane::core
