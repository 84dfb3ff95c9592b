#pragma once
// Holds each changed path until its size stops changing, then moves it to the
// ready list, which the delegate takes as one batch whenever it may scan.
// Once a second (on the run loop, from construction on): a waiting path whose
// size equals the size seen last is ready if something still exists there,
// and leaves the waiting list either way; then, if anything is ready and the
// delegate is ready to scan, the delegate is told to start a scan.
//
// Sizes are read without following a final link (a folder's is its entry's);
// an item whose attributes cannot be read counts as size 0.
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/runloop/RunLoop.h"

namespace korvane::monitor {

class DispatcherDelegate {
 public:
  virtual ~DispatcherDelegate() = default;
  virtual bool readyToScan() = 0;
  virtual void startScan() = 0;
};

class Dispatcher {
 public:
  static constexpr std::chrono::milliseconds kTick{1000};

  Dispatcher(DispatcherDelegate& delegate, RunLoop& loop);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Records path with its current size (a path already waiting gets its size replaced).
  void addToWaitingList(const std::string& path);
  // Forgets path: from the waiting list, and every time it stands in the ready list.
  void removeFromWaitingList(const std::string& path);
  void removeAllItems();
  // The ready list, which is emptied.
  std::vector<std::string> grabItemsToScan();
  void updateSizesInWaitingList();

  const std::map<std::string, std::uint64_t>& waitingList() const { return waitingList_; }
  const std::vector<std::string>& readyList() const { return readyList_; }

  static std::uint64_t sizeOfItem(const std::string& path);
  static bool itemExists(const std::string& path);

 private:
  DispatcherDelegate& delegate_;
  RunLoop& loop_;
  std::map<std::string, std::uint64_t> waitingList_;
  std::vector<std::string> readyList_;
  RunLoop::TimerId dispatchTimer_ = 0;
};

}  // namespace korvane::monitor
