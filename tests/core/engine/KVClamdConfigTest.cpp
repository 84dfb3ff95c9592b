/*
 * Checks where clamd.conf is looked for: the prefix /usr leads to /etc/clamav, while the two other
 * prefixes tried keep it in their own etc folder.
 */
#include "core/engine/KVClamdConfig.h"

#include <gtest/gtest.h>

namespace korvane::core {
namespace {

TEST(KVClamdConfig, TheDistributionKeepsItsConfigurationInEtcClamav) {
  EXPECT_EQ(KVClamdConfig::pathForPrefix("/usr"), "/etc/clamav/clamd.conf");
  EXPECT_EQ(KVClamdConfig::pathForPrefix("/usr/local"), "/usr/local/etc/clamd.conf");
  EXPECT_EQ(KVClamdConfig::pathForPrefix("/home/a b/.local/share/korvane/engine"),
            "/home/a b/.local/share/korvane/engine/etc/clamd.conf");
}

}  // namespace
}  // namespace korvane::core
