#include "core/controller/KVTrashFolders.h"

#include "platform/fs/Trash.h"

namespace korvane::core {

KVTrashFolders::KVTrashFolders() : folders_{fs::Trash::homeTrash()} {
  lister_.start();
  refresh();
}

KVTrashFolders::~KVTrashFolders() {
  lister_.cancel();
  lister_.join();
}

bool KVTrashFolders::contains(const std::string& path) const {
  std::vector<std::string> folders;
  {
    std::lock_guard lock(mutex_);
    folders = folders_;
  }
  refresh();
  return fs::Trash::isInTrash(path, folders);
}

void KVTrashFolders::refresh() const {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mutex_);
    if (lastListing_ != std::chrono::steady_clock::time_point{} && now - lastListing_ < std::chrono::seconds(1)) return;
    lastListing_ = now;
  }
  if (lister_.pendingCount() > 0) return;
  lister_.post([this] {
    std::vector<std::string> folders = fs::Trash::trashFoldersOfMountedVolumes();
    std::lock_guard lock(mutex_);
    folders_ = std::move(folders);
  });
}

}  // namespace korvane::core
