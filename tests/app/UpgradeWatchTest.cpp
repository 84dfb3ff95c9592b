// A program replaced on disk while it runs is noticed once, and is started
// again from the new file.
#include "app/logic/startup/UpgradeWatch.h"

#include "platform/runloop/EventLoop.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace korvane;

TEST(UpgradeWatch, AReplacedExecutableIsNoticedOnceAndStartedAgainFromItsPath) {
  test::TempDir dir;
  EventLoop loop;
  const std::string link = dir / "exe";
  ASSERT_EQ(::symlink("/usr/bin/korvane", link.c_str()), 0);
  int noticed = 0;
  app::UpgradeWatch watch(
      loop, [&] { ++noticed; }, link);
  EXPECT_FALSE(watch.check());
  EXPECT_EQ(app::UpgradeWatch::currentExecutable(link), "/usr/bin/korvane");

  // What the kernel shows once the file was replaced (the link is the test's own).
  ::unlink(link.c_str());
  ASSERT_EQ(::symlink("/usr/bin/korvane (deleted)", link.c_str()), 0);
  EXPECT_TRUE(watch.check());
  EXPECT_TRUE(watch.check());
  EXPECT_EQ(noticed, 1);
  EXPECT_EQ(app::UpgradeWatch::currentExecutable(link), "/usr/bin/korvane");
}

TEST(UpgradeWatch, TheRunningTestIsNotReplaced) {
  EventLoop loop;
  int noticed = 0;
  app::UpgradeWatch watch(loop, [&] { ++noticed; });
  EXPECT_FALSE(watch.check());
  EXPECT_EQ(noticed, 0);
  EXPECT_FALSE(app::UpgradeWatch::currentExecutable().empty());
}
