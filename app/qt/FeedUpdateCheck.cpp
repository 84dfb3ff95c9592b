/*
 * Asks the update checker for a newer release and turns its result into a found flag and a text
 * for the user. The feed address is read from the preferences at each check, so a changed address
 * counts from the next one. The answer arrives through the callback handed to the checker.
 */
#include "app/qt/FeedUpdateCheck.h"

#include <algorithm>

#include "core/prefs/KVPreferences.h"
#include "core/selfupdate/FeedAddress.h"
#include "desktop/selfupdate/SelfUpdateChecker.h"
#include "platform/base/StringTable.h"

namespace korvane::app {

FeedUpdateCheck::FeedUpdateCheck(core::KVPreferences& preferences, std::string installedVersion)
    : preferences_(preferences), checker_(std::make_unique<desktop::SelfUpdateChecker>(std::move(installedVersion))) {}

// Defined here because the header only declares SelfUpdateChecker, and unique_ptr needs the
// complete type to delete it.
FeedUpdateCheck::~FeedUpdateCheck() = default;

void FeedUpdateCheck::checkForUpdates(const std::vector<FeedParameter>& parameters, Finished finished) {
  // Only the exact value "true" chooses beta. The loop below drops the key whatever its value:
  // beta=true with a=1 gives beta on and a query of just a=1.
  const bool beta = std::any_of(parameters.begin(), parameters.end(),
                                [](const FeedParameter& p) { return p.key == "beta" && p.value == "true"; });
  const std::string address = preferences_.stringForKey(selfupdate::kFeedAddressKey).value_or("");
  selfupdate::FeedAddress::QueryParameters query;
  for (const FeedParameter& parameter : parameters) {
    if (parameter.key != "beta") query.emplace_back(parameter.key, parameter.value);
  }
  const bool noFeed = address.empty();
  checker_->check(address, beta, query,
                  [noFeed, finished = std::move(finished)](const selfupdate::UpdateCheckResult& result) {
                    using Kind = selfupdate::UpdateCheckResult::Kind;
                    // Nothing can be found without a feed; the user who asks is told why.
                    if (noFeed) {
                      finished(false, strings::text("APP_UPDATE_NO_FEED"));
                    } else if (result.kind == Kind::Found && result.update) {
                      const auto& update = *result.update;
                      finished(true, strings::format("APP_UPDATE_FOUND", {update.displayVersion, update.infoUrl}));
                    } else if (result.kind == Kind::Error) {
                      finished(false, strings::format("APP_UPDATE_CHECK_FAILED", {result.error}));
                    } else {
                      // Neither a release nor an error: the empty text tells the caller there is
                      // nothing to report.
                      finished(false, {});
                    }
                  });
}

}  // namespace korvane::app
