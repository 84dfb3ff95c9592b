#pragma once
// What the fallback watcher's tool prints, read back: records ended by a NUL
// byte (a path may hold any other byte), joined again when a read cuts one in
// two. A record is kept when it is an absolute path that lies in a watched
// folder (by whole path components) and not in a Trash folder; each path is
// kept once however many watched folders hold it. Anything else is garbage:
// counted, never passed on.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::monitor {

class ToolOutput {
 public:
  // A record longer than this is no path (PATH_MAX is 4096; fts paths may be
  // deeper, but not without bound): dropped up to its end.
  static constexpr std::size_t kLongestRecord = 1 << 20;

  ToolOutput(std::vector<std::string> watchedFolders, std::vector<std::string> trashFolders);

  // The accepted paths in chunk, in order.
  std::vector<std::string> take(std::string_view chunk);

  // Records that were no absolute path, or too long, since the start.
  std::size_t garbage() const { return garbage_; }

 private:
  void finishRecord(std::vector<std::string>& accepted);
  bool accepts(const std::string& path) const;

  std::vector<std::string> watched_;
  std::vector<std::string> trash_;
  std::string partial_;
  bool overlong_ = false;
  std::size_t garbage_ = 0;
};

}  // namespace korvane::monitor
