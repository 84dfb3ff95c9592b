#pragma once
// The engine's options for one scan, in the order the engine is given them:
// "-rv", the exclusions, the root-volume and quarantine exclusions, the mail
// option (clamscan only), "--no-summary", "--fdpass" (clamdscan on a local
// socket), then the user's extra arguments.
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
  // clamdscan hands the daemon the open files rather than their names, so a
  // daemon running as another user can read what only the user can.
  bool passFileDescriptors = false;
  std::optional<std::string> additionalCmdArgs;
};

std::vector<std::string> scanOptionArguments(const ScanArgumentSettings& settings,
                                             const std::vector<std::string>& items);

// The user's extra arguments: split at every single space, so two spaces in a
// row give an empty argument. An empty text gives none.
std::vector<std::string> splitAdditionalArguments(const std::string& text);

// Whether the extra arguments have the engine move or remove what it finds.
bool engineRemovesDetections(const std::vector<std::string>& arguments);
// The extra arguments without those that move, copy or remove what is found.
std::vector<std::string> withoutFileActions(const std::vector<std::string>& arguments);

}  // namespace korvane::core
