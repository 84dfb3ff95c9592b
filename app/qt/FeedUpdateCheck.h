#pragma once
// The check for a new version of korvane over the update feed whose address
// the preferences hold ("SelfUpdateFeedURL"; none set: nothing is found). A
// found release is announced with its page; nothing is downloaded or run.
#include <memory>
#include <string>

#include "app/logic/startup/ApplicationUpdateCheck.h"

namespace korvane::core {
class KVPreferences;
}
namespace korvane::desktop {
class SelfUpdateChecker;
}

namespace korvane::app {

class FeedUpdateCheck final : public ApplicationUpdateCheck {
 public:
  FeedUpdateCheck(core::KVPreferences& preferences, std::string installedVersion);
  ~FeedUpdateCheck() override;

  void checkForUpdates(const std::vector<FeedParameter>& parameters, Finished finished) override;

 private:
  core::KVPreferences& preferences_;
  std::unique_ptr<desktop::SelfUpdateChecker> checker_;
};

}  // namespace korvane::app
