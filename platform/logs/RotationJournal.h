#pragma once
// What a log rotation is about to do, written beside the log before it moves
// any name, so that a rotation that died half-way can be finished. Files are
// named by their inodes, never by path: the log's own name may hold anything.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace korvane::logs {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct RotationJournal {
  FileIdentity log;                 // the log being rotated
  std::uint64_t archivedBytes = 0;  // how much of it the archive holds
  std::string archiveSuffix;        // the archive's temporary name is ".LOG.rotate-SUFFIX"
  FileIdentity archive;
  // The archives before the shift, by generation (LOG.0.bz2 first); the last
  // kept generation is not listed, as it is dropped.
  std::vector<std::optional<FileIdentity>> olderArchives;

  std::string text() const;
  // Nothing for a damaged or foreign journal.
  static std::optional<RotationJournal> parse(std::string_view text);
};

}  // namespace korvane::logs
