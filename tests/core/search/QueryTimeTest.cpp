/*
 * Checks how named moments such as today or this_month turn into Unix seconds, given a fixed
 * current time and a text argument that shifts the result. The zone comes from TZ, which is set
 * and then loaded with tzset before anything is evaluated. An unknown name or a malformed argument
 * gives no value.
 */
#include "core/search/QueryTime.h"

#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace korvane;
using search::QueryTime;

namespace {

// Wednesday 2026-03-18 15:30:45 UTC.
constexpr double kNow = 1773847845.0;
constexpr double kDay = 86400.0;
// kNow less 15:30:45, which is 55845 seconds.
constexpr double kMidnight = 1773792000.0;  // 2026-03-18 00:00:00 UTC

class UtcZone : public ::testing::Test {
 protected:
  void SetUp() override { tzset(); }
  void TearDown() override { tzset(); }
  // Set while the fixture is constructed, before SetUp runs, so the tzset there already sees UTC.
  test::ScopedEnv zone_{"TZ", std::string("UTC0")};
};

}  // namespace

TEST_F(UtcZone, RelativeMoments) {
  const QueryTime time(kNow);
  struct Case {
    const char* function;
    const char* argument;
    std::optional<double> expected;
  };
  // The argument counts in the function's own unit: seconds for now, days for today and yesterday,
  // then weeks, months and years. this_week(-1) goes back 3 days to Sunday and 7 more. For iso,
  // 12:00-0130 is 13:30 UTC, 5400 seconds after the Z case.
  const Case cases[] = {
      {"now", "", kNow},
      {"now", "-60", kNow - 60},
      {"now", "+3600", kNow + 3600},
      {"today", "", kMidnight},
      {"today", "-7", kMidnight - 7 * kDay},
      {"today", "1", kMidnight + kDay},
      {"yesterday", "", kMidnight - kDay},
      {"yesterday", "-1", kMidnight - 2 * kDay},
      {"this_week", "", kMidnight - 3 * kDay},  // Sunday 2026-03-15
      {"this_week", "-1", kMidnight - 10 * kDay},
      {"this_month", "", 1772323200.0},    // 2026-03-01
      {"this_month", "-3", 1764547200.0},  // 2025-12-01, across a year
      {"this_year", "", 1767225600.0},     // 2026-01-01
      {"this_year", "1", 1798761600.0},    // 2027-01-01
      {"iso", "2026-03-01T12:00:00Z", 1772366400.0},
      {"iso", "2026-03-01T12:00:00+01:00", 1772362800.0},
      {"iso", "2026-03-01T12:00-0130", 1772371800.0},
      {"iso", "2026-03-01", 1772323200.0},
      {"today", "x", std::nullopt},
      {"today", "1.5", std::nullopt},
      {"tomorrow", "", std::nullopt},
      {"iso", "2026-13-01", std::nullopt},
      {"iso", "2026-03-01T25:00:00Z", std::nullopt},
      {"iso", "2026-03-01T12:00:00+0", std::nullopt},
      {"iso", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(time.evaluate(c.function, c.argument), c.expected) << c.function << "(" << c.argument << ")";
  }
}

TEST(QueryTime, DaysFollowTheLocalZoneAcrossDaylightSaving) {
  test::ScopedEnv zone("TZ", std::string("Europe/Berlin"));
  tzset();
  // 2026-03-30 10:00 in Berlin (summer time began on 29 March).
  const QueryTime time(1774857600.0);
  EXPECT_EQ(time.evaluate("today", ""), 1774821600.0);    // 2026-03-30 00:00 +02:00
  // The two midnights lie 82800 seconds apart. Taking off a fixed 86400 would land at 23:00 on 28
  // March.
  EXPECT_EQ(time.evaluate("today", "-1"), 1774738800.0);  // 2026-03-29 00:00 +01:00: a 23-hour day
  tzset();
}
