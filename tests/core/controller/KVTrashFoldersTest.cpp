// The Trash folders of the mounted volumes, against a mount that never
// answers (a network mount whose server is gone).
#include "core/controller/KVTrashFolders.h"

#include "platform/fs/Trash.h"
#include "tests/support/DeadMount.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace korvane::core {
namespace {

using namespace std::chrono_literals;

TEST(KVTrashFolders, ADeadMountNeverHoldsUpTheQuestionOrTheQuitting) {
  test::DeadFolder dead;
  if (!dead.ready()) GTEST_SKIP() << dead.why();

  auto trash = std::make_unique<KVTrashFolders>();  // its listing waits on the dead mount
  const std::string inHomeTrash = fs::Trash::homeTrash() + "/files/x";
  auto asked = std::async(std::launch::async, [&] { return trash->contains(inHomeTrash); });
  const bool answered = asked.wait_for(30s) == std::future_status::ready;
  auto destroyed = std::async(std::launch::async, [&] { trash.reset(); });
  const bool quit = destroyed.wait_for(30s) == std::future_status::ready;
  dead.release();  // the listing (and a waiting destructor) may now go on
  asked.wait();
  destroyed.wait();
  EXPECT_TRUE(answered) << "the question waited for the listing";
  EXPECT_TRUE(quit) << "destroying waited for the listing";
}

}  // namespace
}  // namespace korvane::core
