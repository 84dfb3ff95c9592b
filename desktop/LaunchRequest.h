#pragma once
// What a program was started with: "korvane:" URLs and files to open. Built
// from the raw argument bytes (after QApplication took its own options), so
// file names that are not UTF-8 survive; relative paths become absolute
// against the starting program's working folder, file:// URIs (as a desktop
// entry's %U passes them) become paths; URLs of other schemes are ignored.
#include <string>
#include <vector>

namespace korvane::desktop {

struct LaunchRequest {
  std::vector<std::string> urls;   // as given, e.g. "korvane://update"
  std::vector<std::string> files;  // absolute paths, bytes

  bool empty() const { return urls.empty() && files.empty(); }

  // argv[0] is skipped; a first "--" ends nothing but is dropped.
  static LaunchRequest fromArguments(int argc, char** argv, const std::string& workingFolder);
  static LaunchRequest fromArguments(int argc, char** argv);  // the current working folder
};

}  // namespace korvane::desktop
