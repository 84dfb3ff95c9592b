#pragma once
// Which of a scan's items the engine answered for, read from its output.
//
// A file item is answered by its own record: "ITEM: OK", "ITEM: NAME FOUND"
// or "ITEM: REASON ERROR" (the engine looked and could not scan it). Anything
// else ("ITEM: no reply from clamd", a "Could not connect to clamd" line with
// no name) is no answer. A record may run over line breaks in the item's
// name; a record is matched against the items themselves, so no other name
// can stand for an item. A folder item has no record of its own when clean:
// it counts as answered only when the scan ended by itself and the daemon was
// reached throughout (no connection failure and no lost reply anywhere).
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/process/ExitStatus.h"

namespace korvane::core {

struct ScanAnswers {
  std::vector<std::string> unanswered;  // in the order they were handed over
  // Items the engine answered with an error: looked at, not scanned.
  std::vector<std::pair<std::string, std::string>> refused;  // item, the engine's reason
  bool daemonUnreachable = false;  // some request never reached the daemon, or its reply was lost
};

class EngineAnswers {
 public:
  // folders: which of items are folders (walked by the engine).
  EngineAnswers(const std::vector<std::string>& items, const std::vector<bool>& folders);

  void stdoutLine(std::string_view line);
  void stderrLine(std::string_view line);
  // What is left once the engine has ended as status says.
  ScanAnswers finish(const process::ExitStatus& status) const;

 private:
  enum class State { Waiting, Answered, Refused };
  struct Item {
    std::size_t order;
    bool folder;
    State state = State::Waiting;
    std::string reason;
  };
  bool matchRecord(const std::string& text);

  std::unordered_map<std::string, Item> items_;
  std::vector<std::string> order_;
  std::size_t reach_ = 1;         // lines a record may span: the most line breaks in an item, plus one
  std::deque<std::string> last_;  // the last reach_ lines
  bool daemonUnreachable_ = false;
};

}  // namespace korvane::core
