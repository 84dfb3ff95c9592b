/*
 * Works out one scan's settings from the preferences, giving each exclusion two forms: an engine
 * argument and a path filter. The mail store paths, built once in the constructor, serve both as
 * exclusions when mail is not scanned and as the prefixes that mark a path as mail. The two
 * determine methods fill separate fields of the shared settings and replace what an earlier scan
 * left there.
 */
#include "core/exclusions/KVExclusionBuilder.h"

#include "platform/base/ExclusionPattern.h"
#include "platform/base/Paths.h"
#include "platform/base/StringTable.h"

namespace korvane::core {
namespace {

// The mail stores of the programs the suite knows, below the home folder.
constexpr const char* kMailFolders[] = {
    "/Library/Mail",
    "/Library/Containers/it.bloop.airmail/Data/Library/Application Support/Airmail",
    "/Documents/Microsoft User Data/Office X Identities",
    "/Documents/Microsoft User Data/Office 2004 Identities",
    "/Documents/Microsoft User Data/Office 2008 Identities",
    "/Documents/Microsoft User Data/Office 2011 Identities",
    "/.thunderbird",
    "/.mozilla-thunderbird",
    "/.local/share/evolution/mail",
    "/.local/share/local-mail",
    "/.claws-mail",
    "/Mail",
    "/Maildir",
    "/.local/share/geary",
};

}  // namespace

// The folders are appended as they stand, so "/home/ann" gives "/home/ann/Mail". The body must
// read homeFolder_, as the parameter has been moved from.
KVExclusionBuilder::KVExclusionBuilder(std::string homeFolder) : homeFolder_(std::move(homeFolder)) {
  for (const char* folder : kMailFolders) emailDirPaths_.push_back(homeFolder_ + folder);
  for (const char* root : exclusion::kPlatformRootFolders) rootVolumeExclusions_.emplace_back(root);
  for (const char* root : exclusion::kLinuxRootFolders) rootVolumeExclusions_.emplace_back(root);
}

void KVExclusionBuilder::determineQuarantineSettings(bool quarantineInfected,
                                                     const std::optional<std::string>& quarantineFolder,
                                                     const ConsoleCallback& appendToConsole) {
  settings_.quarantineFiles = quarantineInfected;
  settings_.quarantineLocation.reset();
  if (quarantineFolder) settings_.quarantineLocation = paths::expandTilde(*quarantineFolder, homeFolder_);

  if (!settings_.quarantineFiles) return;
  const auto& location = settings_.quarantineLocation;
  // The root folder is refused although it exists. The order matters: the location is dereferenced
  // only once it is known to be set, and the existence check, which may be the caller's own, runs
  // last.
  if (!location || location->empty() || *location == "/" ||
      !(folderExists_ ? folderExists_(*location) : paths::exists(*location))) {
    // Only the flag is cleared; the location stays set, so readers must go by quarantineFiles.
    settings_.quarantineFiles = false;
    if (appendToConsole) appendToConsole(strings::text("QUARANTINE_PROBLEM"));
  }
}

void KVExclusionBuilder::determineWhatToExcludeFromThisScan(const std::vector<ExclusionRecord>& excludePatterns,
                                                            bool scanEmail) {
  std::vector<std::string> arguments;
  std::vector<PathFilter> filters;
  for (const ExclusionRecord& record : excludePatterns) {
    if (!record.enabled) continue;
    const std::string typed = record.pattern.value_or(std::string());
    const auto expression = exclusion::enginePattern(typed, record.regEx);
    // A record that yields no expression is skipped before either list grows, so no filter is left
    // without its engine argument.
    if (!expression) continue;
    exclusion::appendEngineArguments(arguments, *expression);
    // The filter is made from the typed text, not from the expression built for the engine.
    filters.push_back(record.regEx ? PathFilter::pattern(typed) : PathFilter::containment(typed));
  }

  settings_.scanEmailFiles = scanEmail;
  if (!scanEmail) {
    for (const std::string& folder : emailDirPaths_) {
      arguments.push_back("--exclude-dir=" + exclusion::pathPattern(folder));
      filters.push_back(PathFilter::containment(folder));
    }
  }
  settings_.exclusionStrings = std::move(arguments);
  settings_.counterExcludes = std::move(filters);
}

bool KVExclusionBuilder::checkIfPathLooksLikeEmail(std::string_view path) const {
  for (const std::string& folder : emailDirPaths_) {
    // substr stops at the end of a shorter path, which then compares unequal.
    if (path.substr(0, folder.size()) == folder) return true;
  }
  return false;
}

}  // namespace korvane::core
