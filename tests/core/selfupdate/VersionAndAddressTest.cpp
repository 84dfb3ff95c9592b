#include "core/selfupdate/FeedAddress.h"
#include "core/selfupdate/VersionComparison.h"

#include <gtest/gtest.h>

using namespace korvane::selfupdate;

TEST(VersionComparison, OrdersReleaseFeedVersions) {
  struct Case {
    const char* older;
    const char* newer;
  } cases[] = {
      {"1.9", "1.10"},    {"1.0b2", "1.0"},
      {"1.0rc1", "1.0"},  {"1.0a1", "1.0b1"},
      {"1.0", "1.0.1"},   {"2.0-beta.1", "2.0-beta.2"},
      {"141", "142"},     {"99", "100"},
      {"1.0b9", "1.0.1"}, {"0.1.0", "0.2"},
      {"", "1"},          {"18446744073709551615", "18446744073709551616"},  // past 64 bits, still by value
  };
  for (const auto& c : cases) {
    EXPECT_LT(compareVersions(c.older, c.newer), 0) << c.older << " < " << c.newer;
    EXPECT_GT(compareVersions(c.newer, c.older), 0) << c.newer << " > " << c.older;
  }
  for (const auto& [a, b] : {std::pair{"1.0", "1.0.0"}, {"1.0", "1.0"}, {"01.2", "1.02"}, {"1.0B1", "1.0b1"}})
    EXPECT_EQ(compareVersions(a, b), 0) << a << " = " << b;
}

TEST(FeedAddress, TakesHttpsAndLoopbackHttpOnly) {
  struct Case {
    const char* setting;
    bool beta;
    const char* url;  // empty: refused
  } cases[] = {
      {"https://updates.example.org/appcast.xml", false, "https://updates.example.org/appcast.xml"},
      {"https://updates.example.org/appcast.xml", true, "https://updates.example.org/appcast.xml?beta=true"},
      {"https://example.org/feed?os=linux", true, "https://example.org/feed?os=linux&beta=true"},
      {"https://example.org/feed?", true, "https://example.org/feed?beta=true"},
      {"https://example.org/feed#top", true, "https://example.org/feed?beta=true#top"},
      {"HTTPS://Example.org/feed", false, "HTTPS://Example.org/feed"},
      {"http://127.0.0.1:8080/feed.json", false, "http://127.0.0.1:8080/feed.json"},
      {"http://localhost/feed", false, "http://localhost/feed"},
      {"http://[::1]:99/feed", false, "http://[::1]:99/feed"},
      {"http://updates.example.org/appcast.xml", false, ""},
      {"http://127.0.0.1.evil.example/feed", false, ""},
      {"https://user:secret@example.org/feed", false, ""},
      {"file:///etc/passwd", false, ""},
      {"ftp://example.org/feed", false, ""},
      {"https://", false, ""},
      {"https://exa mple.org/", false, ""},
      {"https://example.org/\nfeed", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    const auto address = FeedAddress::fromSetting(c.setting, c.beta);
    EXPECT_EQ(address.url, c.url) << c.setting;
    EXPECT_EQ(address.error.empty(), std::string(c.url) != "") << c.setting << ": " << address.error;
  }
}

TEST(FeedAddress, OnlyHttpsPagesFromAFeedAreOpened) {
  for (const char* url : {"https://example.org/releases/1.4", "https://example.org"})
    EXPECT_TRUE(isOpenableInfoUrl(url)) << url;
  for (const char* url : {"http://example.org/releases", "file:///tmp/x.desktop", "javascript:alert(1)", "-https://x",
                          "https://user@example.org/", "https://", "https://example.org/a b", ""})
    EXPECT_FALSE(isOpenableInfoUrl(url)) << url;
}

TEST(FeedAddress, MoreQueryParametersFollowTheBetaOneEncoded) {
  const FeedAddress::QueryParameters profile{{"osName", "Debian GNU/Linux 12 (bookworm)"}, {"lang", "de_DE"},
                                             {"odd&key", "a=b#c"}};
  EXPECT_EQ(FeedAddress::fromSetting("https://example.org/feed?x=1#top", true, profile).url,
            "https://example.org/feed?x=1&beta=true&osName=Debian%20GNU%2FLinux%2012%20%28bookworm%29&lang=de_DE"
            "&odd%26key=a%3Db%23c#top");
  EXPECT_EQ(FeedAddress::fromSetting("https://example.org/feed", false, {{"ncpu", "8"}}).url,
            "https://example.org/feed?ncpu=8");
  EXPECT_EQ(FeedAddress::fromSetting("http://example.org/feed", false, profile).url, "");
}
