#pragma once
// The main window's sheets: tag, message key and the keys of up to three
// buttons (default 1, alternate 0, other -1). The warranty disclaimer is fixed
// English text, not a localised key.
#include <array>
#include <string>
#include <string_view>

#include "app/logic/startup/SheetView.h"

namespace korvane::app {

namespace sheet_tags {
inline constexpr const char* kLicence = "Licence";
inline constexpr const char* kMissingEngine = "MissingEngine";
inline constexpr const char* kMissingDefs = "MissingDefs";
inline constexpr const char* kOldEngine = "OldEngine";
inline constexpr const char* kBeggingWindow = "beggingWindow";
// The system's ClamAV packages are missing: install them (1) or quit (0).
inline constexpr const char* kInstallPackages = "InstallPackages";
// The installed program was replaced (upgraded): start the new one (1), or not now (-1).
inline constexpr const char* kRelaunch = "Relaunch";
}  // namespace sheet_tags

struct SheetRow {
  const char* tag;
  const char* messageKey;  // nullptr: the disclaimer
  const char* defaultKey;
  const char* alternateKey;  // nullptr: no such button
  const char* otherKey;
};

const std::array<SheetRow, 7>& sheetTable();

// The disclaimer shown once per new build.
extern const char* const kDisclaimerText;

// The sheet of tag with its texts looked up; informativeText is added below the message.
Sheet sheetFor(std::string_view tag, std::string informativeText = {});

}  // namespace korvane::app
