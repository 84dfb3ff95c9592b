// The optional clean-up: off by default, then only what was held longer than asked.
#include <map>

#include "core/infected/QuarantineVault.h"
#include "core/quarantine/QuarantineAging.h"
#include "platform/base/PreferenceKeys.h"
#include "tests/core/infected/InfectedActionsFixture.h"
#include "tests/support/VirtualTimeRunLoop.h"

using namespace korvane;
using core::QuarantineAging;

namespace {

class QuarantineAgingTest : public test::InfectedActionsFixture {
 protected:
  QuarantineAgingTest() {
    // The hooks read the fixture's members through this each time they are called, so a test can
    // change settings or the clock after the QuarantineAging object was built.
    environment.preference = [this](const std::string& key) -> std::optional<plist::Value> {
      const auto found = stored.find(key);
      return found == stored.end() ? std::nullopt : std::optional<plist::Value>(found->second);
    };
    environment.folder = [this] { return quarantineLocation; };
    environment.now = [this] { return now; };
  }
  std::size_t held() { return core::QuarantineVault(quarantine).items().size(); }

  std::map<std::string, plist::Value> stored;
  // Starts at the real time, so an item quarantined during a test has an age of about zero until
  // now is moved on.
  std::time_t now = std::time(nullptr);
  QuarantineAging::Environment environment;
  test::VirtualTimeRunLoop loop;
};

}  // namespace

TEST_F(QuarantineAgingTest, OffByDefaultThenOnlyItemsHeldLongerThanTheDaysGo) {
  ASSERT_TRUE(actions->quarantineFileAtIndex(detect(temp / "a.txt")));
  QuarantineAging aging(loop, environment);
  now += 10 * 24 * 60 * 60;
  // False means that the clean-up is off and no round ran; below, a round that removes nothing
  // still returns true.
  EXPECT_FALSE(aging.ageNow());
  EXPECT_EQ(held(), 1u);

  stored[keys::kQuarantineCleanup] = true;
  // The item has been held for 10 days: a limit of 11 keeps it, the limit of 9 below lets it go.
  stored[keys::kQuarantineCleanupDays] = 11;
  EXPECT_TRUE(aging.ageNow());
  EXPECT_EQ(held(), 1u);

  stored[keys::kQuarantineCleanupDays] = 9;
  aging.ageNow();
  EXPECT_EQ(held(), 0u);
}

TEST_F(QuarantineAgingTest, ARoundRunsSoonAfterStartAndThenEveryDay) {
  stored[keys::kQuarantineCleanup] = true;
  stored[keys::kQuarantineCleanupDays] = 1;
  QuarantineAging aging(loop, environment);
  aging.start();
  now += 2 * 24 * 60 * 60;
  ASSERT_TRUE(actions->quarantineFileAtIndex(detect(temp / "a.txt")));
  // Advancing the loop fires the timers but does not change now, so each test step moves the two
  // clocks separately.
  loop.advance(QuarantineAging::kFirstRound);
  EXPECT_EQ(held(), 0u);

  ASSERT_TRUE(actions->quarantineFileAtIndex(detect(temp / "b.txt")));
  now += 2 * 24 * 60 * 60;
  loop.advance(QuarantineAging::kInterval);
  EXPECT_EQ(held(), 0u);
}

TEST(QuarantineAgingDays, AStoredValueOutsideOneToTenYearsMeansTheDefault) {
  const plist::Value seven(7);
  const plist::Value zero(0);
  const plist::Value text("7");
  const plist::Value yes(true);
  EXPECT_EQ(QuarantineAging::daysFrom(&seven), 7);
  // Zero is out of range, and neither the text "7" nor true is taken as a number of days. The cast
  // gives the null the same pointer type as the others, which the braced list needs.
  for (const plist::Value* value : {&zero, &text, &yes, static_cast<const plist::Value*>(nullptr)})
    EXPECT_EQ(QuarantineAging::daysFrom(value), QuarantineAging::kDefaultDays);
}
