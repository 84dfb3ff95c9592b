#pragma once
// A silent check of the update feed for a new version of the suite.
#include <functional>
#include <string>

namespace korvane::monitor {

class SentryUpdateCheck {
 public:
  // found: a newer version is announced; problem: why the check failed (empty when it did not).
  using Done = std::function<void(bool found, const std::string& problem)>;
  virtual ~SentryUpdateCheck() = default;
  // feedSetting: the "SelfUpdateFeedURL" value (empty: nothing is found). done runs on the main thread.
  virtual void checkSilently(const std::string& feedSetting, bool includeBeta, Done done) = 0;
};

}  // namespace korvane::monitor
