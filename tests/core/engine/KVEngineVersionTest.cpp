/*
 * Checks how a version text is split into a whole major number and a decimal minor, and how such
 * pairs are ordered. The second test feeds its texts through the same parse, so its results rest
 * on the first.
 */
#include "core/engine/KVEngineVersion.h"

#include <gtest/gtest.h>

namespace korvane::core {
namespace {

TEST(KVEngineVersion, ReadsMajorAndMinorTheWayTheCheckerDoes) {
  struct Case {
    const char* text;
    int major;
    double minor;
  };
  // Everything after the first dot is read as one decimal number, so "0.98.10" gives 98.10, which
  // is 98.1. Reading stops at the first character that doesn't fit, exponents included, and an
  // oversized major is held at 2147483647.
  const Case cases[] = {
      {"0.98.4", 0, 98.4},
      {"0.98.10", 0, 98.1},
      {"1.4.6", 1, 4.6},
      {"0.103.0\n", 0, 103.0},
      {"1.0", 1, 0.0},
      {"1", 1, 0.0},
      {"abc", 0, 0.0},
      {"", 0, 0.0},
      {"0.95rc1", 0, 95.0},
      {" 2.x", 2, 0.0},
      {"0.1e5", 0, 1.0},
      {"0.inf", 0, 0.0},
      {"99999999999.1", 2147483647, 1.0},
  };
  for (const auto& item : cases) {
    const auto version = KVEngineVersion::parse(item.text);
    EXPECT_EQ(version.major, item.major) << item.text;
    EXPECT_DOUBLE_EQ(version.minor, item.minor) << item.text;
  }
}

TEST(KVEngineVersion, ComparesMajorBeforeMinor) {
  const auto v = [](const char* text) { return KVEngineVersion::parse(text); };
  EXPECT_TRUE(v("1.4.6").isAtLeast(0, 96.0));
  EXPECT_TRUE(v("0.96").isAtLeast(0, 96.0));
  EXPECT_FALSE(v("0.95.9").isAtLeast(0, 96.0));
  EXPECT_TRUE(v("1.0").isAbove(0, 95.1));
  EXPECT_FALSE(v("0.95.1").isAbove(0, 95.1));
  EXPECT_TRUE(v("0.98.4").isOlderThan(v("0.98.5")));
  EXPECT_TRUE(v("0.98.4").isOlderThan(v("1.0")));
  EXPECT_FALSE(v("0.98.9").isOlderThan(v("0.98.10")));  // 98.1 is below 98.9
  EXPECT_FALSE(v("1.4.6").isOlderThan(v("0.103.0")));
}

}  // namespace
}  // namespace korvane::core
