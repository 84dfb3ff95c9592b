/*
 * Checks the date forms, the choice of locale and the exact header text written to a scan log. One
 * fixed moment is used throughout, so each expected string can be given in full.
 */
#include "runner/HeaderDate.h"

#include <gtest/gtest.h>

#include "runner/ScanLogHeader.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace korvane::runner {
namespace {

constexpr std::time_t kSample = 985448700;  // 2001-03-24 15:45:00 UTC

TEST(HeaderDate, IsoFormIsLocalTimeWithItsOffset) {
  struct Case {
    const char* zone;
    const char* expected;
  };
  // 15:45 UTC is 21:15 at +05:30. In New York summer time had not begun on that day, so the offset
  // is -5 and not -4.
  for (const Case& c : {Case{"UTC", "2001-03-24 15:45:00 +0000"}, Case{"Asia/Kolkata", "2001-03-24 21:15:00 +0530"},
                        Case{"America/New_York", "2001-03-24 10:45:00 -0500"}}) {
    test::ScopedEnv zone("TZ", c.zone);
    EXPECT_EQ(HeaderDate::iso(kSample), c.expected) << c.zone;
  }
  // The zone variable has changed again since the last case, so the C library is made to read it
  // afresh.
  tzset();
}

TEST(HeaderDate, LocaleFormIsTheMediumDateAndTime) {
  EXPECT_EQ(HeaderDate::localeMedium(kSample, "de_DE.UTF-8", "UTC"), "24.03.2001, 15:45:00");
  // ICU puts a narrow no-break space before the day period.
  EXPECT_EQ(HeaderDate::localeMedium(kSample, "en_US.UTF-8", "UTC"), "Mar 24, 2001, 3:45:00\u202fPM");
  EXPECT_FALSE(HeaderDate::localeMedium(kSample, "C", "UTC").empty());
}

TEST(HeaderDate, UserTimeLocaleFollowsThePosixOrder) {
  // LC_ALL would win over both others, so it is unset. LC_TIME then goes before LANG.
  test::ScopedEnv all("LC_ALL", std::nullopt);
  test::ScopedEnv time("LC_TIME", "fr_FR.UTF-8");
  test::ScopedEnv lang("LANG", "de_DE.UTF-8");
  EXPECT_EQ(HeaderDate::userTimeLocale(), "fr_FR.UTF-8");
}

TEST(ScanLogHeader, IsTheExactBytes) {
  EXPECT_EQ(ScanLogHeader::text("D", "/p"), "\n\n" + std::string(79, '-') + "\nD Scheduled scan of: /p");
}

TEST(ScanLogHeader, AppendsOnlyToAnExistingFile) {
  test::TempDir dir;
  EXPECT_FALSE(ScanLogHeader::appendToExisting(dir / "missing.log", "x"));
  // A refused append must not leave an empty file behind.
  EXPECT_FALSE(test::exists(dir / "missing.log"));
  test::writeFile(dir / "present.log", "old");
  EXPECT_TRUE(ScanLogHeader::appendToExisting(dir / "present.log", "+new"));
  EXPECT_EQ(test::readFile(dir / "present.log"), "old+new");
}

}  // namespace
}  // namespace korvane::runner
