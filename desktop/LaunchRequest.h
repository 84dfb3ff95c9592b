#pragma once
// What a program was started with: "korvane:" URLs and files to open. Built
// from the raw argument bytes, so file names that are not UTF-8 survive;
// relative paths become absolute against the starting program's working
// folder, file:// URIs (as a desktop entry's %U passes them) become paths;
// URLs of other schemes are ignored.
//
// Qt takes its own options ("-style X", "-session X", "-reverse", ...) from
// argv wherever they stand, even after "--", so a file named like one would be
// lost. What follows a "--" is therefore taken out before QApplication sees it:
//
//   auto operands = LaunchRequest::takeOperands(argc, argv);
//   QApplication app(argc, argv);
//   auto request = LaunchRequest::fromArguments(argc, argv, operands);
#include <string>
#include <vector>

namespace korvane::desktop {

struct LaunchRequest {
  std::vector<std::string> urls;   // as given, e.g. "korvane://update"
  std::vector<std::string> files;  // absolute paths, bytes

  bool empty() const { return urls.empty() && files.empty(); }

  // Cuts argv at its first "--" (argc shrinks, argv[argc] becomes null) and
  // answers the arguments that followed it, every one an operand.
  static std::vector<std::string> takeOperands(int& argc, char** argv);

  // argv[0] is skipped; a first "--" ends nothing but is dropped. The operands
  // come after what argv holds.
  static LaunchRequest fromArguments(int argc, char** argv, const std::vector<std::string>& operands,
                                     const std::string& workingFolder);
  static LaunchRequest fromArguments(int argc, char** argv, const std::string& workingFolder);
  // The current working folder.
  static LaunchRequest fromArguments(int argc, char** argv, const std::vector<std::string>& operands = {});

 private:
  void add(const std::string& argument, const std::string& workingFolder);
};

}  // namespace korvane::desktop
