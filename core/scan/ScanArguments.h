#pragma once
// The engine's options for one scan, in the order the engine is given them:
// "-rv", the exclusions, the root-volume and quarantine exclusions, the mail
// option (clamscan only), "--no-summary", then the user's extra arguments.
// The items (or the list file) follow.
#include <optional>
#include <string>
#include <vector>

namespace korvane::core {

struct ScanArgumentSettings {
  bool usingClamd = false;
  std::vector<std::string> exclusionStrings;
  std::vector<std::string> exclusionStringsForRootVolScan;
  bool quarantineFiles = false;
  std::optional<std::string> quarantineLocation;
  bool scanEmailFiles = false;
  bool suppressSummary = false;
  std::optional<std::string> additionalCmdArgs;
};

std::vector<std::string> scanOptionArguments(const ScanArgumentSettings& settings,
                                             const std::vector<std::string>& items);

// The user's extra arguments: split at every single space, so two spaces in a
// row give an empty argument. An empty text gives none.
std::vector<std::string> splitAdditionalArguments(const std::string& text);

}  // namespace korvane::core
