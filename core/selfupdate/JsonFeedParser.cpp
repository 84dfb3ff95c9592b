/*
 * Parses JSON text into releases. A fault of the document as a whole ends in an error text, while
 * an entry that is no object or has no version is skipped and the rest still count.
 */
#include "core/selfupdate/FeedAddress.h"
#include "core/selfupdate/FeedParsers.h"

#include <nlohmann/json.hpp>

namespace korvane::selfupdate {
namespace {

// A text member, or a number written as text ("version": 142); else empty.
std::string member(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end()) return {};
  if (found->is_string()) return found->get<std::string>();
  // Only integers are turned into text: a fraction such as 1.10 would come back as 1.1, so it
  // counts as absent.
  if (found->is_number_integer()) return found->dump();
  return {};
}

}  // namespace

ParsedFeed parseJsonFeed(std::string_view text) {
  // The last argument turns exceptions off; malformed text yields a discarded value instead.
  const auto document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (document.is_discarded()) return {{}, "the feed is not valid JSON"};
  // Points into document, so nothing is copied and document must outlive it.
  const nlohmann::json* list = &document;
  if (document.is_object()) {
    const auto versions = document.find("versions");
    if (versions == document.end()) return {{}, "the JSON feed has no \"versions\" list"};
    list = &*versions;
  }
  if (!list->is_array()) return {{}, "the JSON feed's versions are not a list"};
  ParsedFeed feed;
  for (const auto& entry : *list) {
    if (!entry.is_object()) continue;
    FeedItem item;
    item.version = member(entry, "version");
    if (item.version.empty()) continue;
    item.displayVersion = member(entry, "displayVersion");
    if (item.displayVersion.empty()) item.displayVersion = item.version;
    item.title = member(entry, "title");
    item.channel = member(entry, "channel");
    item.infoUrl = member(entry, "url");
    // An unfit page costs the release only its link, not its place in the list.
    if (!isOpenableInfoUrl(item.infoUrl)) item.infoUrl.clear();
    feed.items.push_back(std::move(item));
  }
  return feed;
}

}  // namespace korvane::selfupdate
