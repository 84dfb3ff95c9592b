/*
 * Drives the check schedule on virtual time, so days pass at once and each check's time can be
 * compared exactly. The fixture's callback notes the loop's time, and tests start, pause or stop
 * the schedule between advances. Saved records of the last check enter either as an argument to
 * start or through a followed reader, and decide how long a due check waits.
 */
#include "core/selfupdate/CheckSchedule.h"

#include "tests/support/VirtualTimeRunLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace korvane;
using namespace std::chrono_literals;
using selfupdate::CheckSchedule;

namespace {

constexpr auto kDay = CheckSchedule::kCheckEvery;

// Checks are recorded as the virtual time at which each ran.
class CheckScheduleTest : public ::testing::Test {
 protected:
  // Declared before the schedule, which takes this loop when it is constructed; members are built
  // in this order and destroyed in reverse.
  test::VirtualTimeRunLoop loop;
  std::vector<std::chrono::milliseconds> checks;
  CheckSchedule schedule{loop, [this] { checks.push_back(loop.now()); }};
  const plist::Date now = plist::Date::fromUnixSeconds(1'800'000'000);

  // A negative count gives a date in the future.
  plist::Value hoursAgo(double hours) { return plist::Value(plist::Date{now.sinceReferenceDate - hours * 3600}); }
};

}  // namespace

TEST_F(CheckScheduleTest, FirstCheckAfterStartUpThenOneADay) {
  schedule.start();
  loop.advance(4999ms);
  EXPECT_TRUE(checks.empty());
  loop.advance(1ms);
  EXPECT_EQ(checks, std::vector<std::chrono::milliseconds>{5000ms});
  loop.advance(3 * kDay);
  // The daily checks count from the start, not from the first check, so the second falls at one
  // day and not at one day and five seconds.
  EXPECT_EQ(checks, (std::vector<std::chrono::milliseconds>{5000ms, kDay, 2 * kDay, 3 * kDay}));
}

TEST_F(CheckScheduleTest, AStartReplacesTheTimersOfTheEarlierOne) {
  schedule.start();
  loop.advance(3s);
  schedule.start();
  // The second start at 3s moves the first check to 8s and the daily one to a day and 3s. Timers
  // left from the first start would add checks at 5s and at one day.
  loop.advance(kDay + 3s);
  EXPECT_EQ(checks, (std::vector<std::chrono::milliseconds>{8000ms, kDay + 3s}));
  schedule.stop();
  EXPECT_EQ(loop.activeTimers(), 0u);
  loop.advance(2 * kDay);
  EXPECT_EQ(checks.size(), 2u);
}

TEST_F(CheckScheduleTest, NeverCheckedOrUnreadableRecordsCheckSoonAfterStartUp) {
  // The number equals the seconds used for now, yet it is not a date and so counts as no record.
  const std::vector<std::pair<const char*, std::optional<plist::Value>>> records{
      {"absent", std::nullopt},
      {"a text", plist::Value(std::string("yesterday"))},
      {"a number", plist::Value(std::int64_t{1'800'000'000})},
      {"not a finite date", plist::Value(plist::Date{std::nan("")})},
      {"in the future", hoursAgo(-2)},
      {"more than a day ago", hoursAgo(30)},
      {"exactly a day ago", hoursAgo(24)},
  };
  for (const auto& [what, record] : records) {
    EXPECT_EQ(CheckSchedule::firstCheckDelay(record, now), CheckSchedule::kFirstCheckAfter) << what;
  }
}

TEST_F(CheckScheduleTest, ARecentCheckPutsTheNextOffUntilItsDayIsOver) {
  EXPECT_EQ(CheckSchedule::firstCheckDelay(hoursAgo(20), now), 4h);
  // This record is one second short of a day old, so one second would remain; the start-up delay
  // is longer and wins.
  EXPECT_EQ(CheckSchedule::firstCheckDelay(hoursAgo(24 - 1.0 / 3600), now), CheckSchedule::kFirstCheckAfter)
      << "never sooner than the start-up delay";

  schedule.start(hoursAgo(20), now);
  EXPECT_FALSE(schedule.dailyTimerRunning()) << "the day counts from the first check";
  loop.advance(4h - 1ms);
  EXPECT_TRUE(checks.empty());
  loop.advance(1ms);
  loop.advance(kDay);
  EXPECT_EQ(checks, (std::vector<std::chrono::milliseconds>{4h, 4h + kDay}));
}

TEST_F(CheckScheduleTest, PausedDailyChecksCountTheDayAfreshWhenRestarted) {
  schedule.start();
  loop.advance(10h);
  schedule.pauseDaily();
  // The loop reaches 34h with only the start-up check made. Restarting there counts a full day, so
  // the next check falls at 58h, which is 10h plus two days.
  loop.advance(kDay);
  EXPECT_EQ(checks.size(), 1u);
  schedule.restartDaily();
  loop.advance(kDay);
  EXPECT_EQ(checks.back(), 10h + 2 * kDay);
}

TEST_F(CheckScheduleTest, AFollowedRecordPutsEachDueCheckOffUntilADayAfterTheLatestCheck) {
  // Two programs share the record; this schedule's own checks write it too.
  std::optional<plist::Value> record;
  // Ties dates to virtual time, so a record ages as the loop advances.
  const auto clock = [this] {
    return plist::Date{now.sinceReferenceDate + std::chrono::duration<double>(loop.now()).count()};
  };
  const auto at = [&](std::chrono::milliseconds when) {
    return plist::Value(plist::Date{now.sinceReferenceDate + std::chrono::duration<double>(when).count()});
  };
  std::vector<std::chrono::milliseconds> own;
  CheckSchedule shared(loop, [&] {
    own.push_back(loop.now());
    record = plist::Value(clock());
  });
  shared.followRecord([&] { return record; }, clock);
  shared.start(record, clock());
  loop.advance(10h);
  record = at(10h);  // the other program checks
  // The check due after the first day finds the record from 10h and waits until 34h. That check
  // writes its own record, and the next follows a day later at 58h.
  loop.advance(48h + 1s);
  EXPECT_EQ(own, (std::vector<std::chrono::milliseconds>{5s, 34h, 58h}));

  // A record that is no date, or lies in the future, puts nothing off.
  record = plist::Value(std::string("damaged"));
  loop.advance(kDay);
  // The check at 82h has already overwritten the damaged text; this puts a future date in its
  // place, and the check at 106h still runs.
  record = at(200h);
  loop.advance(kDay);
  EXPECT_EQ(own, (std::vector<std::chrono::milliseconds>{5s, 34h, 58h, 82h, 106h}));
}
