// .trashinfo files, which put back reads from any volume's Trash, removable
// drives included. What parses must serialize and parse to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/fs/TrashInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view contents(reinterpret_cast<const char*>(data), size);
  const auto info = korvane::fs::TrashInfo::parse(contents);
  if (!info) return 0;
  if (info->path.find('\0') != std::string::npos) std::abort();
  // The date is kept as written; only one without a line break survives a rewrite.
  if (info->deletionDate.find('\n') != std::string::npos) return 0;
  const auto again = korvane::fs::TrashInfo::parse(info->serialize());
  if (!again || again->path != info->path || again->deletionDate != info->deletionDate) std::abort();
  return 0;
}
