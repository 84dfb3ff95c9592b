/*
 * Reduces the update checker's result to the two values the monitor's callback takes: whether
 * there is an update, and an error text.
 */
#include "monitor/qt/SentryFeedUpdateCheck.h"

#include "desktop/selfupdate/SelfUpdateChecker.h"

namespace korvane::monitor {

SentryFeedUpdateCheck::SentryFeedUpdateCheck(std::string installedVersion)
    : checker_(std::make_unique<desktop::SelfUpdateChecker>(std::move(installedVersion))) {}

SentryFeedUpdateCheck::~SentryFeedUpdateCheck() = default;

void SentryFeedUpdateCheck::checkSilently(const std::string& feedSetting, bool includeBeta, Done done) {
  checker_->check(feedSetting, includeBeta, [done = std::move(done)](const selfupdate::UpdateCheckResult& result) {
    using Kind = selfupdate::UpdateCheckResult::Kind;
    // Found without an update attached counts as none; the text is empty for kinds other than
    // Error.
    done(result.kind == Kind::Found && result.update.has_value(), result.kind == Kind::Error ? result.error : "");
  });
}

}  // namespace korvane::monitor
