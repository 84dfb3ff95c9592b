#pragma once
// One check for a new version of the program: the feed address from the
// setting, the fetch, and the decision of core/selfupdate. The answer always
// comes later on the main thread, also when there is nothing to fetch.
//
//   SelfUpdateChecker checker(KORVANE_BUILD_NUMBER_TEXT);
//   checker.check(prefs.stringForKey(selfupdate::kFeedAddressKey).value_or(""), enableBetaUpdates,
//                 [this](const selfupdate::UpdateCheckResult& result) { ... });
#include "core/selfupdate/FeedAddress.h"
#include "core/selfupdate/UpdateCheck.h"
#include "desktop/selfupdate/FeedFetcher.h"

#include <QObject>

namespace korvane::desktop {

class SelfUpdateChecker final : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void(const selfupdate::UpdateCheckResult& result)>;

  explicit SelfUpdateChecker(std::string installedVersion, FeedFetcher::Limits limits = {}, QObject* parent = nullptr);

  // No address set: "no update found". A new check cancels the running one.
  void check(const std::string& feedAddressSetting, bool includeBeta, Done done);
  // The same, with more query parameters (the system profile, when allowed).
  void check(const std::string& feedAddressSetting, bool includeBeta, const selfupdate::FeedAddress::QueryParameters& query,
             Done done);
  bool isChecking() const { return checking_; }

 private:
  std::string installedVersion_;
  FeedFetcher fetcher_;
  bool checking_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace korvane::desktop
