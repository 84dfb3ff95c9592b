// Existence asked within a bound: plain answers for what answers, "unknown"
// for a share whose server is gone, at once the second time, and an answer
// again once the file system is back.
#include "platform/fs/BoundedExistence.h"

#include "tests/support/DeadMount.h"
#include "tests/support/TempDir.h"

#include <future>
#include <thread>
#include <gtest/gtest.h>

using namespace korvane;
using namespace std::chrono_literals;

TEST(BoundedExistence, AnswersWhatAnswersAndSaysUnknownForADeadShare) {
  test::DeadFolder dead;  // first: it enters a mount namespace while the test is one thread
  if (!dead.ready()) GTEST_SKIP() << dead.why();
  test::TempDir temp;
  test::makeFolder(temp / "here");
  fs::BoundedExistence folders(1s);
  EXPECT_EQ(folders.exists(temp / "here"), std::optional<bool>(true));
  EXPECT_EQ(folders.exists(temp / "gone"), std::optional<bool>(false));

  auto asked = std::async(std::launch::async, [&] {
    const auto first = folders.exists(dead.path() + "/Quarantine");
    const auto second = folders.exists(dead.path() + "/Quarantine");
    return std::make_pair(first, second);
  });
  const bool returned = asked.wait_for(15s) == std::future_status::ready;
  if (!returned) dead.release();
  ASSERT_TRUE(returned) << "the dead share held the caller";
  const auto [first, second] = asked.get();
  EXPECT_FALSE(first.has_value());
  EXPECT_FALSE(second.has_value());
  EXPECT_EQ(folders.exists(temp / "here"), std::optional<bool>(true)) << "other paths are not held up";

  dead.release();  // the waiting lstat fails now; the next question is answered
  std::optional<bool> later;
  const auto until = std::chrono::steady_clock::now() + 15s;
  while (!later && std::chrono::steady_clock::now() < until) {
    later = folders.exists(dead.path() + "/Quarantine");
    if (!later) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(later, std::optional<bool>(false));
}
