/*
 * Checks the formatter behind the program's texts, whose placeholders are filled from a list of
 * arguments that carry their own kinds. Too few arguments, or a kind that does not suit the
 * placeholder, must still give a defined text.
 */
#include "platform/base/TextFormat.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

using korvane::text::format;

TEST(TextFormat, FillsEachPlaceholderKind) {
  EXPECT_EQ(format("%@ v%@ - %@", {"Korvane", "0.1", "ClamAV 1.0"}), "Korvane v0.1 - ClamAV 1.0");
  EXPECT_EQ(format("installed major %d minor %f", {0, 98.4}), "installed major 0 minor 98.400000");
  // The second number is 2^64 - 1, which would not fit a signed 64-bit integer.
  EXPECT_EQ(format("%ld files, %qu bytes", {42L, 18446744073709551615ULL}), "42 files, 18446744073709551615 bytes");
  EXPECT_EQ(format("100%% of %@", {"x"}), "100% of x");
}

TEST(TextFormat, PositionalAndMissingArgumentsAreSafe) {
  EXPECT_EQ(format("%2$@ before %1$@", {"a", "b"}), "b before a");
  // A placeholder without an argument becomes empty, while an unknown one such as "%x" stays as
  // written.
  EXPECT_EQ(format("%@ and %@", {"only"}), "only and ");
  EXPECT_EQ(format("trailing %", {}), "trailing %");
  EXPECT_EQ(format("%x stays", {1}), "%x stays");
}

TEST(TextFormat, RealNumbersUnderIntegerPlaceholders) {
  struct Case {
    double value;
    const char* expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The fraction is cut towards zero, and -0.4 gives "0" without a sign. 1e19 is beyond the signed
  // 64-bit limit of about 9.22e18, so its digits cannot come from a cast to that type. -1e19 keeps
  // its sign even under "%u".
  for (const Case& c : {Case{98.9, "98"}, Case{-2.5, "-2"}, Case{-0.4, "0"}, Case{nan, "nan"}, Case{inf, "inf"},
                        Case{-inf, "-inf"}, Case{1e19, "10000000000000000000"}, Case{-1e19, "-10000000000000000000"},
                        Case{1.7976931348623157e308, nullptr}}) {
    for (const char* placeholder : {"%d", "%i", "%u", "%ld"}) {
      const std::string text = format(placeholder, {c.value});
      if (c.expected != nullptr) {
        EXPECT_EQ(text, c.expected) << c.value << " " << placeholder;
      } else {
        EXPECT_EQ(text.size(), 309u) << placeholder;  // every digit of the largest double
      }
    }
  }
}
