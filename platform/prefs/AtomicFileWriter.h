#pragma once
// Replaces a file so that readers see either the old or the new contents,
// never a part: a temporary file in the same folder, written, synced, renamed
// over the old one, then the folder synced. On any failure the old file stays
// as it was and the temporary file is removed.
#include <optional>
#include <string>
#include <string_view>

#include "platform/prefs/FileStamp.h"

namespace korvane::prefs {

struct AtomicWriteResult {
  std::optional<std::string> error;
  FileStamp stamp;  // of the new file, when written
};

AtomicWriteResult replaceFileAtomically(const std::string& path, std::string_view contents, unsigned mode);

// Removes the temporary files a replaceFileAtomically() of path left behind
// when its process died before the rename. Only for a caller that holds
// whatever keeps every other writer of path out (the domain's lock): a
// temporary file found then belongs to nobody. Returns how many were removed.
int removeAbandonedTemporaries(const std::string& path);

}  // namespace korvane::prefs
