#pragma once
// The decision of an update check, from the feed's bytes: the newest release
// of the channels the user takes, and whether it is newer than the installed
// version. It never downloads or runs anything; a found update is announced
// with its page, for the user to open.
//
//   auto address = selfupdate::FeedAddress::fromSetting(setting, enableBetaUpdates);
//   ... fetch address.url (desktop/selfupdate/FeedFetcher) ...
//   auto result = selfupdate::UpdateCheck::decide(body, installedVersion, enableBetaUpdates);
#include "core/selfupdate/FeedItem.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::selfupdate {

struct UpdateCheckResult {
  enum class Kind { Found, NotFound, Error };
  Kind kind = Kind::NotFound;
  std::optional<FeedItem> update;  // for Found: the newest release
  std::string error;               // for Error: one line saying why

  static UpdateCheckResult notFound() { return {}; }
  static UpdateCheckResult failed(std::string why) { return {Kind::Error, std::nullopt, std::move(why)}; }
};

class UpdateCheck {
 public:
  // A feed is a page of text; anything larger is refused unread.
  static constexpr std::size_t kMaxFeedBytes = 1024 * 1024;

  // feed: the fetched body, an appcast (XML) or a JSON feed, told apart by
  // its first character. Releases of the "beta" channel count only with
  // includeBeta; releases of any other named channel never do.
  static UpdateCheckResult decide(std::string_view feed, std::string_view installedVersion, bool includeBeta);
};

}  // namespace korvane::selfupdate
