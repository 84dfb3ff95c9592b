#pragma once
// Where the runner records its outcome: the shared domain, written directly
// (the runner owns no store of its own) and committed at once so that the
// widget and the main application see it.
#include <string>
#include <utility>
#include <vector>

#include "platform/plist/PlistValue.h"

namespace korvane::runner {

using ResultValues = std::vector<std::pair<std::string, plist::Value>>;

class ResultRecorder {
 public:
  virtual ~ResultRecorder() = default;
  virtual void record(const ResultValues& values) = 0;
};

}  // namespace korvane::runner
