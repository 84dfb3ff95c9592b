#pragma once
// Reads the sizes of waiting items away from the loop's thread: lstat waits as
// long as the file system takes to answer, and a network mount whose server
// is gone never does. A batch is read on a thread of its own, item after item.
// An item that keeps it waiting longer than the bound is reported unanswered
// and its thread is left to end by itself; the items after it are read on a
// new thread. Until that lstat returns, the item is stuck: not read again.
// Batches are answered on the loop's thread in the order they came.
//
//   ItemSizes sizes(loop);
//   sizes.measure({path}, [](std::vector<ItemSizes::Measured> items) { ... });
#include <chrono>
#include <ctime>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/RunLoop.h"
#include "platform/threads/SerialWorker.h"

namespace korvane::monitor {

class ItemSizes {
 public:
  struct Measured {
    std::string path;
    std::uint64_t size = 0;  // of the entry itself (a final link is not followed); 0 if unreadable
    bool exists = false;
    bool answered = true;  // false: its file system did not answer within the bound
    timespec changed{};    // its status change time
  };
  using Done = std::function<void(std::vector<Measured> items)>;
  static constexpr std::chrono::milliseconds kAnswerWithin{5000};

  // Made, used and destroyed on the loop's thread.
  explicit ItemSizes(RunLoop& loop, std::chrono::milliseconds answerWithin = kAnswerWithin);
  // Stops waiting at once; batches not yet answered are dropped.
  ~ItemSizes();
  ItemSizes(const ItemSizes&) = delete;
  ItemSizes& operator=(const ItemSizes&) = delete;

  void measure(std::vector<std::string> paths, Done done);
  // An item whose lstat has not returned since it was reported unanswered.
  bool isStuck(const std::string& path) const;

 private:
  struct Shared;
  struct Run;
  static std::vector<Measured> measureAll(const std::vector<std::string>& paths, std::chrono::milliseconds answerWithin,
                                          const std::shared_ptr<Shared>& shared);

  std::chrono::milliseconds answerWithin_;
  std::shared_ptr<Shared> shared_;
  threads::SerialWorker batches_;
};

}  // namespace korvane::monitor
