#include "platform/base/TextFormat.h"

#include <gtest/gtest.h>

using korvane::text::format;

TEST(TextFormat, FillsEachPlaceholderKind) {
  EXPECT_EQ(format("%@ v%@ - %@", {"Korvane", "0.1", "ClamAV 1.0"}), "Korvane v0.1 - ClamAV 1.0");
  EXPECT_EQ(format("installed major %d minor %f", {0, 98.4}), "installed major 0 minor 98.400000");
  EXPECT_EQ(format("%ld files, %qu bytes", {42L, 18446744073709551615ULL}), "42 files, 18446744073709551615 bytes");
  EXPECT_EQ(format("100%% of %@", {"x"}), "100% of x");
}

TEST(TextFormat, PositionalAndMissingArgumentsAreSafe) {
  EXPECT_EQ(format("%2$@ before %1$@", {"a", "b"}), "b before a");
  EXPECT_EQ(format("%@ and %@", {"only"}), "only and ");
  EXPECT_EQ(format("trailing %", {}), "trailing %");
  EXPECT_EQ(format("%x stays", {1}), "%x stays");
}
