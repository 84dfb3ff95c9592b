#pragma once
// What a saved query can ask about one file, read without following a
// symbolic link at the end of the path.
#include <cstdint>
#include <optional>
#include <string>

namespace korvane::search {

struct FileFacts {
  std::string name;                   // last path component (kMDItemFSName, kMDItemDisplayName)
  std::optional<std::uint64_t> size;  // bytes (kMDItemFSSize); none for folders
  double modified = 0;                // Unix seconds (kMDItemContentModificationDate)
  // Unix seconds (kMDItemFSCreationDate): the birth time where the file system
  // keeps one (statx), else the inode's change time.
  double created = 0;
  bool isFolder = false;

  static std::optional<FileFacts> read(const std::string& path);
};

}  // namespace korvane::search
