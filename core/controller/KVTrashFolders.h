#pragma once
// The Trash folders of the mounted volumes, listed on a thread of their own:
// listing them stats every mount, and a dead network mount must never freeze
// the main thread (the menus ask whether a file is in the Trash). Until the
// first listing has come the home trash stands alone.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/threads/SerialWorker.h"

namespace korvane::core {

class KVTrashFolders {
 public:
  KVTrashFolders();  // starts the first listing
  // Never waits for a listing in progress: one held up by a dead network
  // mount ends by itself, or with the program.
  ~KVTrashFolders();
  KVTrashFolders(const KVTrashFolders&) = delete;
  KVTrashFolders& operator=(const KVTrashFolders&) = delete;

  // Compares path with the folders as last listed, and asks for a fresh
  // listing, so a volume mounted a moment ago counts from the next question on.
  bool contains(const std::string& path) const;
  // Starts a listing unless one waits already or the last began under a
  // second ago (menus ask many times a second).
  void refresh() const;

 private:
  // The listing's result, shared with a listing that may outlive this object.
  struct Listed {
    std::mutex mutex;
    std::vector<std::string> folders;
  };

  std::shared_ptr<Listed> listed_ = std::make_shared<Listed>();
  mutable std::mutex mutex_;
  mutable std::chrono::steady_clock::time_point lastListing_{};
  mutable threads::SerialWorker lister_;
};

}  // namespace korvane::core
