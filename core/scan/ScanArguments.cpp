/*
 * Turns one scan's settings into the option list for clamscan or clamdscan, and deals with file
 * actions among the user's extra arguments. The same test for moving or removing serves both the
 * yes-or-no question and the filter. Nothing here keeps state, so the functions can be called in
 * any order.
 */
#include "core/scan/ScanArguments.h"

#include <algorithm>

#include "platform/base/ExclusionPattern.h"

namespace korvane::core {

std::vector<std::string> splitAdditionalArguments(const std::string& text) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = text.find(' ', start);
    // The last piece is added before the loop ends, so "-a " gives "-a" and an empty piece. Quotes
    // have no meaning here: a value holding a space is cut in two.
    pieces.push_back(text.substr(start, space == std::string::npos ? std::string::npos : space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  return pieces;
}

namespace {

bool startsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

bool removes(const std::string& argument) {
  return startsWith(argument, "--move=") || argument == "--remove" || argument == "--remove=yes";
}

}  // namespace

bool engineRemovesDetections(const std::vector<std::string>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(), removes);
}

std::vector<std::string> withoutFileActions(const std::vector<std::string>& arguments) {
  std::vector<std::string> kept;
  for (const std::string& argument : arguments) {
    // Wider than removes(): "--remove=no" is dropped too, though engineRemovesDetections answers
    // false for it.
    if (!removes(argument) && !startsWith(argument, "--copy=") && !startsWith(argument, "--remove"))
      kept.push_back(argument);
  }
  return kept;
}

std::vector<std::string> scanOptionArguments(const ScanArgumentSettings& settings,
                                             const std::vector<std::string>& items) {
  std::vector<std::string> args;
  // With clamd, the exclusions and the mail choice are left out whatever the settings hold.
  if (!settings.usingClamd) {
    args.emplace_back("-rv");
    args.insert(args.end(), settings.exclusionStrings.begin(), settings.exclusionStrings.end());
    for (const std::string& item : items) {
      // Only an item that is exactly "/" brings in the root exclusions; "/home" adds none.
      if (item != "/") continue;
      for (const std::string& root : settings.exclusionStringsForRootVolScan) {
        exclusion::appendEngineArguments(args, exclusion::pathPattern(root));
      }
    }
    if (settings.quarantineFiles && settings.quarantineLocation) {
      exclusion::appendEngineArguments(args, exclusion::pathPattern(*settings.quarantineLocation));
    }
    args.emplace_back(settings.scanEmailFiles ? "--scan-mail=yes" : "--scan-mail=no");
  }
  if (settings.suppressSummary || settings.usingClamd) args.emplace_back("--no-summary");
  if (settings.usingClamd && settings.passFileDescriptors) args.emplace_back("--fdpass");
  if (settings.additionalCmdArgs) {
    for (std::string& piece : splitAdditionalArguments(*settings.additionalCmdArgs)) args.push_back(std::move(piece));
  }
  return args;
}

}  // namespace korvane::core
