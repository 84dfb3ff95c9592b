#pragma once
// Reading the two feed formats into their releases. Neither fetches anything.
//
// Appcast: RSS 2.0, one <item> a release, with "version" (what is compared),
// "shortVersionString" (what is shown) and "channel" either as child
// elements or as attributes of <enclosure>; the namespace prefix is not
// looked at. <link> (else "releaseNotesLink") is the release's page. A
// document type declaration is refused (no entities are ever expanded).
//
// JSON: {"versions": [{"version": "142", "displayVersion": "1.4.2",
// "channel": "beta", "title": "...", "url": "https://..."}]} or the list alone.
#include "core/selfupdate/FeedItem.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::selfupdate {

struct ParsedFeed {
  std::vector<FeedItem> items;  // releases with a version; others are left out
  std::string error;            // why this is no feed; empty when it is one
};

ParsedFeed parseAppcast(std::string_view xml);
ParsedFeed parseJsonFeed(std::string_view json);

}  // namespace korvane::selfupdate
