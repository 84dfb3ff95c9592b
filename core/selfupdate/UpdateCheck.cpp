/*
 * Picks the parser by the first visible character of the feed, then scans the parsed releases once
 * for the newest one the user takes, and reports it only if it is newer than the installed
 * version. Size, emptiness and format are settled before parsing.
 */
#include "core/selfupdate/UpdateCheck.h"

#include "core/selfupdate/FeedParsers.h"
#include "core/selfupdate/VersionComparison.h"

namespace korvane::selfupdate {
namespace {

bool takes(const FeedItem& item, bool includeBeta) {
  return item.channel.empty() || (includeBeta && item.channel == "beta");
}

}  // namespace

UpdateCheckResult UpdateCheck::decide(std::string_view feed, std::string_view installedVersion, bool includeBeta) {
  if (feed.size() > kMaxFeedBytes) return UpdateCheckResult::failed("the update feed is larger than 1 MiB");
  std::string_view body = feed;
  // A UTF-8 byte order mark would otherwise hide the first character.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  const auto first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return UpdateCheckResult::failed("the update feed is empty");
  ParsedFeed parsed;
  if (body[first] == '<') {
    parsed = parseAppcast(body);
  } else if (body[first] == '{' || body[first] == '[') {
    parsed = parseJsonFeed(body);
  } else {
    return UpdateCheckResult::failed("the update address did not answer with a feed (neither XML nor JSON)");
  }
  if (!parsed.error.empty()) return UpdateCheckResult::failed(parsed.error);

  const FeedItem* newest = nullptr;
  // Strictly greater, so of equal versions the one listed first is kept.
  for (const auto& item : parsed.items)
    if (takes(item, includeBeta) && (!newest || compareVersions(item.version, newest->version) > 0)) newest = &item;
  // An equal version is no update: "1.0.0" in the feed with "1.0" installed gives NotFound.
  if (!newest || compareVersions(newest->version, installedVersion) <= 0) return UpdateCheckResult::notFound();
  return {UpdateCheckResult::Kind::Found, *newest, {}};
}

}  // namespace korvane::selfupdate
