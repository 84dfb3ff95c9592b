/*
 * Reads an RSS feed of versions as a stream with expat, without building a tree. parseAppcast
 * connects the parser's callbacks to one AppcastReader: start and end track the nesting depth,
 * text is gathered for the direct children of an item, and finishItem completes the item when its
 * element closes. Items are handed out only if the whole text parsed without error; a late error
 * discards those already finished.
 */
#include "core/selfupdate/FeedAddress.h"
#include "core/selfupdate/FeedParsers.h"

#include <expat.h>

namespace korvane::selfupdate {
namespace {

// The parser is created without namespace handling, so names arrive with their prefix; "x:version"
// and "version" are treated alike.
std::string localName(const char* name) {
  const std::string_view full(name);
  const auto colon = full.rfind(':');
  return std::string(colon == std::string_view::npos ? full : full.substr(colon + 1));
}

struct AppcastReader {
  XML_Parser parser = nullptr;
  ParsedFeed feed;
  int depth = 0;
  int itemDepth = 0;  // depth of the open <item>, 0 outside one
  bool sawRss = false;
  std::string field;  // the item's child element being read
  std::string text;
  FeedItem item;
  std::string releaseNotes;

  void start(const char* name, const char** attributes) {
    ++depth;
    const std::string local = localName(name);
    if (depth == 1) sawRss = local == "rss";
    if (itemDepth == 0 && local == "item") {
      itemDepth = depth;
      item = FeedItem();
      releaseNotes.clear();
      return;
    }
    // Only direct children of an item count. With rss at depth 1, channel at 2 and item at 3, the
    // fields are at 4; a deeper element neither changes field nor clears the text gathered so far.
    if (itemDepth == 0 || depth != itemDepth + 1) return;
    field = local;
    text.clear();
    if (local != "enclosure") return;
    for (int i = 0; attributes[i]; i += 2) {
      const std::string attribute = localName(attributes[i]);
      // Attributes only fill gaps, and a non-empty version element overwrites them in end, so the
      // element wins in whichever order the two appear.
      if (attribute == "version" && item.version.empty()) item.version = attributes[i + 1];
      if (attribute == "shortVersionString" && item.displayVersion.empty()) item.displayVersion = attributes[i + 1];
      if (attribute == "channel" && item.channel.empty()) item.channel = attributes[i + 1];
    }
  }

  void end() {
    if (itemDepth != 0 && depth == itemDepth + 1) {
      const std::string value = trimmed(text);
      if (field == "title") item.title = value;
      if (field == "link") item.infoUrl = value;
      if (field == "releaseNotesLink") releaseNotes = value;
      if (field == "version" && !value.empty()) item.version = value;
      if (field == "shortVersionString" && !value.empty()) item.displayVersion = value;
      if (field == "channel") item.channel = value;
      field.clear();
    } else if (itemDepth != 0 && depth == itemDepth) {
      finishItem();
      itemDepth = 0;
    }
    --depth;
  }

  void finishItem() {
    if (item.version.empty()) return;
    // A link that fails the test gives way to the release notes address, and to an empty one when
    // that fails too.
    if (!isOpenableInfoUrl(item.infoUrl)) item.infoUrl = isOpenableInfoUrl(releaseNotes) ? releaseNotes : "";
    if (item.displayVersion.empty()) item.displayVersion = item.version;
    feed.items.push_back(item);
  }

  static std::string trimmed(const std::string& value) {
    const auto first = value.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
  }
};

}  // namespace

ParsedFeed parseAppcast(std::string_view xml) {
  AppcastReader reader;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (!parser) return {{}, "out of memory"};
  reader.parser = parser;
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        static_cast<AppcastReader*>(data)->start(name, attributes);
      },
      [](void* data, const XML_Char*) { static_cast<AppcastReader*>(data)->end(); });
  // expat may deliver one text in several pieces, so they are appended here and trimmed when the
  // element ends.
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* chars, int length) {
    auto* r = static_cast<AppcastReader*>(data);
    if (r->itemDepth != 0 && r->depth == r->itemDepth + 1) r->text.append(chars, static_cast<std::size_t>(length));
  });
  XML_SetStartDoctypeDeclHandler(parser, [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* r = static_cast<AppcastReader*>(data);
    r->feed.error = "the feed declares a document type, which a feed never needs";
    XML_StopParser(r->parser, XML_FALSE);
  });
  const auto status = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
  // Stopping the parser also makes XML_Parse report an error, so a reason already set by the
  // document type handler is kept.
  if (status != XML_STATUS_OK && reader.feed.error.empty())
    reader.feed.error = std::string("the feed is not well-formed XML (") + XML_ErrorString(XML_GetErrorCode(parser)) +
                        " at line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ")";
  XML_ParserFree(parser);
  if (reader.feed.error.empty() && !reader.sawRss) reader.feed.error = "the XML document is not an RSS feed";
  if (!reader.feed.error.empty()) reader.feed.items.clear();
  return reader.feed;
}

}  // namespace korvane::selfupdate
