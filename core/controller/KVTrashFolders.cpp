/*
 * Answers from the last finished listing at once and leaves the slow work to the worker, which
 * puts the new list in place for later questions.
 */
#include "core/controller/KVTrashFolders.h"

#include "platform/fs/Trash.h"

namespace korvane::core {

KVTrashFolders::KVTrashFolders() {
  listed_->folders = {fs::Trash::homeTrash()};
  lister_.start();
  refresh();
}

KVTrashFolders::~KVTrashFolders() { lister_.abandon(); }

bool KVTrashFolders::contains(const std::string& path) const {
  std::vector<std::string> folders;
  {
    std::lock_guard lock(listed_->mutex);
    folders = listed_->folders;
  }
  refresh();
  return fs::Trash::isInTrash(path, folders);
}

void KVTrashFolders::refresh() const {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    // A zero time point means that no listing was asked for yet.
    if (lastListing_ != std::chrono::steady_clock::time_point{} && now - lastListing_ < std::chrono::seconds(1)) return;
    lastListing_ = now;
  }
  if (lister_.pendingCount() > 0) return;
  lister_.post([listed = listed_] {
    std::vector<std::string> folders = fs::Trash::trashFoldersOfMountedVolumes();
    // Locked only once the listing is done, so contains() never waits for a slow mount.
    std::lock_guard lock(listed->mutex);
    listed->folders = std::move(folders);
  });
}

}  // namespace korvane::core
