#pragma once
// Turns the user's exclusion and quarantine preferences into the settings of
// one scan: engine arguments, path filters for the counter and the monitor,
// and whether and where infected files are quarantined. The controller owns
// one, calls determineQuarantineSettings and then
// determineWhatToExcludeFromThisScan on the main thread right before a scan,
// and hands settings() to the scanner and the counter.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/exclusions/ExclusionRecord.h"
#include "core/exclusions/PathFilter.h"

namespace korvane::core {

struct ScanExclusions {
  std::vector<std::string> exclusionStrings;  // each one complete engine argument
  std::vector<PathFilter> counterExcludes;
  bool scanEmailFiles = false;
  bool quarantineFiles = false;
  std::optional<std::string> quarantineLocation;  // absolute, also when quarantining is off
};

class KVExclusionBuilder {
 public:
  using ConsoleCallback = std::function<void(const std::string& text)>;
  // Whether the quarantine folder is there; one that does not answer counts as absent.
  using FolderExists = std::function<bool(const std::string& folder)>;

  // homeFolder: absolute, without a trailing "/".
  explicit KVExclusionBuilder(std::string homeFolder);

  // The monitor asks within a bound (its thread must never wait on a dead
  // share); by default the folder is looked at directly.
  void setFolderExists(FolderExists folderExists) { folderExists_ = std::move(folderExists); }

  // quarantineFolder: the stored path ("~" not yet expanded), see
  // quarantineFolderFromPreference. An unusable folder switches quarantining
  // off for this scan and says so once on the console.
  void determineQuarantineSettings(bool quarantineInfected, const std::optional<std::string>& quarantineFolder,
                                   const ConsoleCallback& appendToConsole);
  void determineWhatToExcludeFromThisScan(const std::vector<ExclusionRecord>& excludePatterns, bool scanEmail);

  // True when path lies in one of the mail programs' stores (plain,
  // case-sensitive prefix); such files are never moved without asking.
  bool checkIfPathLooksLikeEmail(std::string_view path) const;

  const ScanExclusions& settings() const { return settings_; }
  const std::string& homeFolder() const { return homeFolder_; }
  const std::vector<std::string>& emailDirPaths() const { return emailDirPaths_; }
  const std::vector<std::string>& exclusionStringsForRootVolScan() const { return rootVolumeExclusions_; }

 private:
  std::string homeFolder_;
  FolderExists folderExists_;
  std::vector<std::string> emailDirPaths_;
  std::vector<std::string> rootVolumeExclusions_;
  ScanExclusions settings_;
};

}  // namespace korvane::core
