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

}  // namespace korvane::prefs
