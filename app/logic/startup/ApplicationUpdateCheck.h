#pragma once
// The check for a new version of the application (the self-update feed).
#include <functional>
#include <string>
#include <vector>

namespace korvane::app {

struct FeedParameter {
  std::string key;
  std::string value;
  std::string displayKey;
  std::string displayValue;
  bool operator==(const FeedParameter&) const = default;
};

class ApplicationUpdateCheck {
 public:
  // message: what the user is told (the new version and its page, or why
  // nothing could be found); empty when the feed offers nothing newer.
  using Finished = std::function<void(bool updateFound, const std::string& message)>;
  virtual ~ApplicationUpdateCheck() = default;
  // A check the user asked for; finished runs on the main thread.
  virtual void checkForUpdates(const std::vector<FeedParameter>& parameters, Finished finished) = 0;
};

}  // namespace korvane::app
