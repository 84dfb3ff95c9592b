/*
 * Turns a feed address setting into one UpdateCheckResult: it builds the address, fetches it and
 * lets UpdateCheck::decide weigh the body against installedVersion_. Results that need no fetch go
 * through a zero timer, so done does not run inside check. Each check takes a new generation_,
 * which silences answers left over from earlier ones.
 */
#include "desktop/selfupdate/SelfUpdateChecker.h"

#include "core/selfupdate/FeedAddress.h"
#include "platform/base/SystemLog.h"

#include <QPointer>
#include <QTimer>

namespace korvane::desktop {

SelfUpdateChecker::SelfUpdateChecker(std::string installedVersion, FeedFetcher::Limits limits, QObject* parent)
    : QObject(parent), installedVersion_(std::move(installedVersion)), fetcher_(limits, this) {}

void SelfUpdateChecker::check(const std::string& feedAddressSetting, bool includeBeta, Done done) {
  check(feedAddressSetting, includeBeta, {}, std::move(done));
}

void SelfUpdateChecker::check(const std::string& feedAddressSetting, bool includeBeta,
                              const selfupdate::FeedAddress::QueryParameters& query, Done done) {
  fetcher_.cancel();
  checking_ = true;
  const std::uint64_t generation = ++generation_;
  auto answer = [this, generation, done](selfupdate::UpdateCheckResult result) {
    // fetcher_.cancel() cannot recall a zero timer already queued. If check 2 starts while the
    // timer of check 1 waits, that answer holds 1, sees generation_ at 2 and returns, leaving
    // checking_ true for check 2.
    if (generation != generation_) return;
    // Cleared before done runs, so the callback can start another check without its flag being
    // overwritten.
    checking_ = false;
    if (result.kind == selfupdate::UpdateCheckResult::Kind::Error) systemlog::write(result.error);
    if (done) done(result);
  };
  auto later = [this, answer](selfupdate::UpdateCheckResult result) {
    QTimer::singleShot(0, this, [answer, result] { answer(result); });
  };
  if (feedAddressSetting.empty()) return later(selfupdate::UpdateCheckResult::notFound());
  const auto address = selfupdate::FeedAddress::fromSetting(feedAddressSetting, includeBeta, query);
  if (!address.error.empty()) return later(selfupdate::UpdateCheckResult::failed(address.error));
  if (includeBeta) systemlog::write("include beta");
  fetcher_.fetch(address.url, [this, answer, includeBeta](std::optional<std::string> body, std::string error) {
    if (!body) return answer(selfupdate::UpdateCheckResult::failed(error));
    answer(selfupdate::UpdateCheck::decide(*body, installedVersion_, includeBeta));
  });
}

}  // namespace korvane::desktop
