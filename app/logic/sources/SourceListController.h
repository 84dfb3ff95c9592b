#pragma once
// The source list: the places the user scans, stored in "sourceContents" and
// committed after every change so that a crash loses none of them. Additions
// keep duplicates and abbreviate the home folder to "~"; removal takes the
// selected rows from the highest to the lowest. The commit's write to disk
// (and its fsync) runs on a worker, in order, so the window never waits on it;
// a commit that fails is said in the console, the file keeping what it held.
#include <cstddef>
#include <string>
#include <vector>

#include "app/logic/sources/SourceItems.h"
#include "app/logic/sources/SourceTableView.h"
#include "app/logic/views/Console.h"
#include "platform/threads/SerialWorker.h"

namespace korvane::core {
class KVUtils;
}

namespace korvane::app {

class SourceListController {
 public:
  // Paths refused and commits that fail are said in console.
  SourceListController(core::KVUtils& utils, SourceTableView& view, Console& console, RunLoop& mainThread);

  // Reads "sourceContents" again (at start-up).
  void load();

  std::size_t count() const { return items_.size(); }
  const SourceItem& item(std::size_t row) const { return items_.at(row); }
  const std::vector<SourceItem>& items() const { return items_; }

  // Appends the paths (drops, opened files), reloads and commits.
  void addFilesToSourceListFromArray(const std::vector<std::string>& paths);
  // The add dialog's answer: as above, and the new rows become the selection.
  void addChosenFiles(const std::vector<std::string>& paths);
  void remove(std::vector<std::size_t> rows);
  void selectionChanged(const std::vector<std::size_t>& selectedRows);
  const std::vector<std::size_t>& selectedRows() const { return selectedRows_; }

  // The expanded paths of the readable items among rows.
  std::vector<std::string> pathsOfRows(const std::vector<std::size_t>& rows) const;
  // The tool tip: the expanded path, readable on screen.
  std::string toolTip(std::size_t row) const;
  // Commits asked for and not yet written.
  int commitsPending() const { return commitsPending_; }

 private:
  void append(const std::vector<std::string>& paths);
  void commit();

  core::KVUtils& utils_;
  SourceTableView& view_;
  Console& console_;
  std::vector<SourceItem> items_;
  std::vector<std::size_t> selectedRows_;
  int commitsPending_ = 0;
  threads::SerialWorker committer_;  // last: it stops before the fields its answers touch
};

}  // namespace korvane::app
