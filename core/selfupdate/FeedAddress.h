#pragma once
// The feed's address as the setting holds it, checked before anything is
// fetched, and the addresses of a feed that may be opened for the user.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane::selfupdate {

// The preference holding the feed's address; absent or empty: no feed, so
// every check finds no update.
inline constexpr const char* kFeedAddressKey = "SelfUpdateFeedURL";

struct FeedAddress {
  std::string url;    // with the feed parameters, ready to fetch
  std::string error;  // why the setting cannot be used; empty when url is set

  // https only; plain http only to this machine (127.0.0.0/8, localhost, [::1])
  // for local mirrors and tests. No user name or password in the address.
  // includeBeta adds the parameter beta=true to the query.
  static FeedAddress fromSetting(const std::string& setting, bool includeBeta);
  // The same, with more query parameters after it (the system profile, when
  // the user allows it); keys and values percent-encoded.
  using QueryParameters = std::vector<std::pair<std::string, std::string>>;
  static FeedAddress fromSetting(const std::string& setting, bool includeBeta, const QueryParameters& query);
};

// An address taken from a feed that may be opened in the browser: https only,
// printable ASCII, no spaces. Anything else (file:, a desktop file, a script
// scheme, http) is never handed to the desktop's opener.
bool isOpenableInfoUrl(const std::string& url);

}  // namespace korvane::selfupdate
