#include "core/selfupdate/UpdateCheck.h"

#include <gtest/gtest.h>

using namespace korvane::selfupdate;
using Kind = UpdateCheckResult::Kind;

namespace {

const char* kAppcast = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:upd="http://example.org/xml-namespaces/update">
  <channel>
    <title>Korvane</title>
    <item>
      <title>Version 1.4</title>
      <link>https://example.org/releases/1.4</link>
      <upd:version>140</upd:version>
      <upd:shortVersionString>1.4</upd:shortVersionString>
      <enclosure url="https://example.org/korvane-1.4.tar.xz" length="1" type="application/octet-stream"/>
    </item>
    <item>
      <title>Version 1.5 beta 1</title>
      <link>javascript:alert(1)</link>
      <upd:releaseNotesLink>https://example.org/releases/1.5b1</upd:releaseNotesLink>
      <upd:channel>beta</upd:channel>
      <enclosure url="https://example.org/korvane-1.5b1.tar.xz" upd:version="150" upd:shortVersionString="1.5b1"/>
    </item>
    <item>
      <title>Nightly</title>
      <upd:channel>nightly</upd:channel>
      <upd:version>999</upd:version>
    </item>
    <item><title>No version: left out</title></item>
  </channel>
</rss>
)";

const char* kJson = R"({"versions": [
  {"version": 140, "displayVersion": "1.4", "url": "https://example.org/releases/1.4", "title": "Version 1.4"},
  {"version": "150", "displayVersion": "1.5b1", "channel": "beta", "url": "file:///etc/passwd"},
  {"displayVersion": "no version"}, 7
]})";

}  // namespace

TEST(UpdateCheck, ChoosesTheNewestReleaseOfTheUsersChannels) {
  struct Case {
    const char* name;
    const char* feed;
    const char* installed;
    bool beta;
    Kind kind;
    const char* version;  // of the update found
    const char* display;
    const char* page;
  } cases[] = {
      {"appcast, older installed", kAppcast, "130", false, Kind::Found, "140", "1.4",
       "https://example.org/releases/1.4"},
      {"appcast, same installed", kAppcast, "140", false, Kind::NotFound, "", "", ""},
      {"appcast, newer installed", kAppcast, "141", false, Kind::NotFound, "", "", ""},
      {"appcast, beta wanted", kAppcast, "140", true, Kind::Found, "150", "1.5b1",
       "https://example.org/releases/1.5b1"},
      {"json, older installed", kJson, "139", false, Kind::Found, "140", "1.4", "https://example.org/releases/1.4"},
      {"json, beta with a file link", kJson, "140", true, Kind::Found, "150", "1.5b1", ""},
      {"json, list alone", R"([{"version": "2"}])", "1", false, Kind::Found, "2", "2", ""},
      {"appcast without items", "<rss version=\"2.0\"><channel/></rss>", "1", true, Kind::NotFound, "", "", ""},
      {"json without versions", R"({"versions": []})", "1", true, Kind::NotFound, "", "", ""},
  };
  for (const auto& c : cases) {
    const auto result = UpdateCheck::decide(c.feed, c.installed, c.beta);
    ASSERT_EQ(result.kind, c.kind) << c.name << ": " << result.error;
    if (c.kind != Kind::Found) continue;
    ASSERT_TRUE(result.update) << c.name;
    EXPECT_EQ(result.update->version, c.version) << c.name;
    EXPECT_EQ(result.update->displayVersion, c.display) << c.name;
    EXPECT_EQ(result.update->infoUrl, c.page) << c.name;
  }
}

TEST(UpdateCheck, WhatIsNoFeedIsAClearError) {
  const std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">
    <!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">]><rss><channel><item>
    <title>&lol2;</title><version>9</version></item></channel></rss>)";
  struct Case {
    const char* name;
    std::string feed;
    const char* says;
  } cases[] = {
      {"empty", "", "empty"},
      {"blank", " \r\n\t", "empty"},
      {"a web page", "<!DOCTYPE html><html><body>Not found</body></html>", "document type"},
      {"another XML document", "<html><body/></html>", "not an RSS feed"},
      {"damaged XML", "<rss><channel><item>", "not well-formed"},
      {"entities", laughs, "document type"},
      {"plain text", "Service Unavailable", "neither XML nor JSON"},
      {"damaged JSON", R"({"versions": [)", "not valid JSON"},
      {"JSON of something else", R"({"status": "ok"})", "no \"versions\""},
      {"JSON versions not a list", R"({"versions": 3})", "not a list"},
      {"too large", std::string(UpdateCheck::kMaxFeedBytes + 1, ' '), "larger than 1 MiB"},
      {"deeply nested JSON", std::string(400000, '[') + std::string(400000, ']'), ""},
  };
  for (const auto& c : cases) {
    const auto result = UpdateCheck::decide(c.feed, "1", true);
    if (std::string(c.says).empty()) {
      EXPECT_NE(result.kind, Kind::Found) << c.name;  // answered at all, without a crash
      continue;
    }
    EXPECT_EQ(result.kind, Kind::Error) << c.name;
    EXPECT_NE(result.error.find(c.says), std::string::npos) << c.name << ": " << result.error;
  }
}
