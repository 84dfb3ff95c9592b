#pragma once
// The monitor's silent update check over the suite's update feed.
#include <memory>
#include <string>

#include "monitor/logic/selfupdate/SentryUpdateCheck.h"

namespace korvane::desktop {
class SelfUpdateChecker;
}

namespace korvane::monitor {

class SentryFeedUpdateCheck final : public SentryUpdateCheck {
 public:
  explicit SentryFeedUpdateCheck(std::string installedVersion);
  ~SentryFeedUpdateCheck() override;

  void checkSilently(const std::string& feedSetting, bool includeBeta, Done done) override;

 private:
  std::unique_ptr<desktop::SelfUpdateChecker> checker_;
};

}  // namespace korvane::monitor
