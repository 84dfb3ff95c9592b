#pragma once
// One release announced by an update feed.
#include <string>

namespace korvane::selfupdate {

struct FeedItem {
  std::string version;         // compared with the installed build ("142", "1.4.2")
  std::string displayVersion;  // shown to the user; the version when the feed gives none
  std::string title;
  std::string channel;  // empty for a release, "beta" for a beta
  std::string infoUrl;  // an https page about the release; empty when the feed gave none fit to open
};

}  // namespace korvane::selfupdate
