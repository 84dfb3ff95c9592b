#pragma once
// Holds each changed path until its size stops changing, then moves it to the
// ready list, which the delegate takes as one batch whenever it may scan.
// Once a second (on the run loop, from construction on): a waiting path whose
// size and status change time equal those seen last is ready if something
// still exists there, and leaves the waiting list either way; but a file its
// writer still holds open (written since it was last closed) waits on, up to
// kWriterWaitTicks such ticks (a stalled download is scanned as it is then); then, if anything is ready and the
// delegate is ready to scan, the delegate is told to start a scan.
//
// Sizes are read without following a final link (a folder's is its entry's);
// an item whose attributes cannot be read counts as size 0. They are read off
// the loop's thread (ItemSizes), so a path on a mount whose server is gone
// never freezes the monitor: such an item is dropped, said in the system log,
// and not taken again until its file system answers. Each addition and each
// tick read sizes; the rule is applied when they arrive (measuring() is true
// until then). A tick while sizes are being read is applied after them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <ctime>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

#include "monitor/logic/dispatch/ItemSizes.h"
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
  static constexpr int kWriterWaitTicks = 120;

  Dispatcher(DispatcherDelegate& delegate, RunLoop& loop,
             std::chrono::milliseconds answerWithin = ItemSizes::kAnswerWithin);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Records path with its current size once read (a path already waiting gets
  // its size replaced).
  // beingWritten: its writer has written since it last closed it.
  void addToWaitingList(const std::string& path, bool beingWritten = false);
  // Forgets path: from the waiting list, and every time it stands in the ready list.
  void removeFromWaitingList(const std::string& path);
  void removeAllItems();
  // The ready list, which is emptied.
  std::vector<std::string> grabItemsToScan();
  // Items grabbed but not scanned go back to the front of the ready list.
  void putBackItemsToScan(std::vector<std::string> items);
  void updateSizesInWaitingList();

  const std::map<std::string, std::uint64_t>& waitingList() const { return waitingList_; }
  const std::vector<std::string>& readyList() const { return readyList_; }
  // Sizes are being read (for the rule or for keepExisting).
  bool measuring() const { return reading_ || checks_ > 0; }

  // Answers, on the loop's thread, those of paths that still exist (read off
  // it, like the sizes); one whose file system does not answer is said and left out.
  void keepExisting(std::vector<std::string> paths, std::function<void(std::vector<std::string>)> done);

 private:
  void measureNext();
  // tick: the items' sizes are compared with those seen last; otherwise
  // only additions get their sizes.
  void measured(const std::vector<ItemSizes::Measured>& items, bool tick);
  void startScanIfReady();

  DispatcherDelegate& delegate_;
  RunLoop& loop_;
  std::map<std::string, std::uint64_t> waitingList_;
  std::set<std::string> unsized_;                          // waiting, size of the addition not yet read
  std::unordered_map<std::string, timespec> statusTimes_;  // of the waiting paths, seen last
  std::unordered_map<std::string, int> beingWritten_;      // open for writing: still ticks so far
  std::vector<std::string> toSize_;                        // added since the last read began
  std::vector<std::string> readyList_;
  // What readyList_ holds: a path settled again while it waits is not listed
  // twice (it is scanned once, as it is then).
  std::unordered_set<std::string> readyPaths_;
  bool reading_ = false;
  int checks_ = 0;
  bool tickPending_ = false;
  ItemSizes sizes_;
  RunLoop::TimerId dispatchTimer_ = 0;
};

}  // namespace korvane::monitor
