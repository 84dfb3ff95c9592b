#include "core/engine/KVClamdConfig.h"

#include <gtest/gtest.h>

namespace korvane::core {
namespace {

TEST(KVClamdConfig, LocalSocketLines) {
  struct Case {
    const char* text;
    std::optional<std::string> socket;
  };
  const Case cases[] = {
      {"#LocalSocket /tmp/a\nLocalSocket /tmp/b\n", "/tmp/b"},
      {"#LocalSocket /tmp/a\n", "/tmp/a"},                      // a commented line counts like any other
      {"LocalSocket /tmp/b\n#LocalSocket /tmp/a\n", "/tmp/a"},  // the last line wins
      {"LocalSocket /a\n", "/a"},                               // 14 characters
      {"LocalSocket \n", std::nullopt},                         // too short to count
      {"LocalSocket /tmp/x  \r\n", "/tmp/x  \r"},               // nothing is trimmed
      {"LocalSocket /a LocalSocket /b\n", "/a "},               // up to the next occurrence
      {"LocalSocketGroup clamav\nLocalSocketMode 660\n", std::nullopt},
      {"TCPSocket 3310\nFoo bar\n", std::nullopt},
      {"", std::nullopt},
      {"LocalSocket /no/newline/at/end", "/no/newline/at/end"},
      {"LocalSocket /run/user/1000/korvane/caf\xc3\xa9.sock\n", "/run/user/1000/korvane/caf\xc3\xa9.sock"},
  };
  for (const auto& item : cases) EXPECT_EQ(KVClamdConfig::localSocket(item.text), item.socket) << item.text;
}

TEST(KVClamdConfig, TheDistributionKeepsItsConfigurationInEtcClamav) {
  EXPECT_EQ(KVClamdConfig::pathForPrefix("/usr"), "/etc/clamav/clamd.conf");
  EXPECT_EQ(KVClamdConfig::pathForPrefix("/usr/local"), "/usr/local/etc/clamd.conf");
  EXPECT_EQ(KVClamdConfig::pathForPrefix("/home/a b/.local/share/korvane/engine"),
            "/home/a b/.local/share/korvane/engine/etc/clamd.conf");
}

}  // namespace
}  // namespace korvane::core
