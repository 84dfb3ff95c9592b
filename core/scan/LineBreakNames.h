#pragma once
// Which names in a folder hold a line break, read once per folder and scan.
//
// The engine prints every path as it is, so a line of its output can lie
// inside a longer name only if some line before it begins a path whose name
// goes on across that line break. This index answers, for the start of such
// a path, whether the file system has (or may have had) a name going on past
// it. A folder that changed during the scan may have held such a name when
// the engine printed it, so it answers yes; so does one that is missing or
// cannot be read. A folder is looked at again (one stat) for each chunk of
// output, so its answer is never older than what the engine has printed.
// Change times are set by the kernel; no user can set them back.
#include <ctime>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace korvane::core {

class LineBreakNames {
 public:
  // Folders changed since the engine started count as changed.
  explicit LineBreakNames(timespec engineStarted);

  // Output read after this may have been printed after the last look. When
  // it is known to have been printed after a moment, only changes since then
  // count (a folder changed earlier is read again).
  void newChunk(std::optional<timespec> printedAfter = std::nullopt);

  // Could a name that begins with path (absolute) go on across a line break
  // right after it?
  bool mayContinue(std::string_view path);

 private:
  struct Folder {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed{};
    std::uint64_t lookedAt = 0;      // the generation of the last stat
    bool settled = false;            // unchanged since before the scan and read
    std::vector<std::string> names;  // the names holding a line break, sorted
  };
  const Folder& folder(const std::string& path);

  timespec changedSince_;
  std::uint64_t generation_ = 1;
  std::unordered_map<std::string, Folder> folders_;
  std::string folderPath_;
  std::string prefix_;
};

}  // namespace korvane::core
