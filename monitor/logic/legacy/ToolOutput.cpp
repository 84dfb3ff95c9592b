/*
 * Joins the tool's output across reads into NUL-ended paths and passes on those inside a watched
 * folder and outside the trash folders.
 */
#include "monitor/logic/legacy/ToolOutput.h"

#include "monitor/logic/watch/EventFilter.h"
#include "platform/fs/Trash.h"

namespace korvane::monitor {

ToolOutput::ToolOutput(std::vector<std::string> watchedFolders, std::vector<std::string> trashFolders)
    : watched_(std::move(watchedFolders)), trash_(std::move(trashFolders)) {}

std::vector<std::string> ToolOutput::take(std::string_view chunk) {
  std::vector<std::string> accepted;
  while (!chunk.empty()) {
    const std::size_t end = chunk.find('\0');
    const std::string_view piece = chunk.substr(0, end);
    if (!overlong_) {
      // Past the limit the record's bytes are dropped and the rest skipped up to its NUL, so it
      // counts as garbage once.
      if (partial_.size() + piece.size() > kLongestRecord) {
        overlong_ = true;
        partial_.clear();
        partial_.shrink_to_fit();
      } else {
        partial_.append(piece);
      }
    }
    // An unended tail waits in partial_: "/a/b", then "c\0", gives "/a/bc".
    if (end == std::string_view::npos) break;
    finishRecord(accepted);
    chunk.remove_prefix(end + 1);
  }
  return accepted;
}

void ToolOutput::finishRecord(std::vector<std::string>& accepted) {
  // Two NULs in a row make an empty record, which is garbage too.
  if (overlong_ || partial_.empty() || partial_[0] != '/') {
    ++garbage_;
  } else if (accepts(partial_)) {
    accepted.push_back(partial_);
  }
  overlong_ = false;
  partial_.clear();
}

bool ToolOutput::accepts(const std::string& path) const {
  for (const std::string& folder : watched_) {
    if (isAtOrBelow(path, folder)) return !fs::Trash::isInTrash(path, trash_);
  }
  return false;
}

}  // namespace korvane::monitor
