/*
 * Checks how a time becomes a dotted stamp and how that stamp is worked into a file name to get
 * the next name to try.
 */
#include "core/infected/QuarantineName.h"

#include <gtest/gtest.h>

using korvane::core::QuarantineName;

TEST(QuarantineNameTest, StampIsHoursMinutesSecondsWithDots) {
  std::tm time{};
  time.tm_hour = 14, time.tm_min = 5, time.tm_sec = 9;
  EXPECT_EQ(QuarantineName::stamp(time), "14.05.09");
  time.tm_hour = 0, time.tm_min = 0, time.tm_sec = 0;
  EXPECT_EQ(QuarantineName::stamp(time), "00.00.00");
}

TEST(QuarantineNameTest, TheStampGoesBeforeTheLastExtension) {
  // A dot counts as the start of an extension only with text on both sides, so ".profile" and
  // "trailing." get the stamp at their end. A name already stamped gets a second one.
  const struct {
    const char* name;
    const char* next;
  } cases[] = {
      {"invoice.pdf", "invoice 14.05.09.pdf"},
      {"invoice 14.05.09.pdf", "invoice 14.05.09 14.05.09.pdf"},
      {"archive.tar.gz", "archive.tar 14.05.09.gz"},
      {"README", "README 14.05.09"},
      {"Foo.app", "Foo 14.05.09.app"},
      {".profile", ".profile 14.05.09"},
      {"trailing.", "trailing. 14.05.09"},
      {"-rf", "-rf 14.05.09"},
      {"line\nbreak.t\xFFxt", "line\nbreak 14.05.09.t\xFFxt"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuarantineName::nextName(c.name, "14.05.09"), c.next) << c.name;
}
