/*
 * Reads the quarantine folder out of the stored preference value and expands a leading tilde
 * against the user's home.
 */
#include "core/quarantine/StoredQuarantineFolder.h"

#include "core/exclusions/ExclusionRecord.h"
#include "platform/base/Paths.h"

namespace korvane::core {

std::optional<std::string> storedQuarantineFolder(const std::optional<plist::Value>& stored) {
  const auto folder = quarantineFolderFromPreference(stored ? &*stored : nullptr);
  // An empty path counts as no folder set.
  if (!folder || folder->empty()) return std::nullopt;
  return paths::expandTilde(*folder, paths::homeFolder());
}

}  // namespace korvane::core
