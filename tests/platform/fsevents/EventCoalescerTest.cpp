/*
 * Feeds sequences of raw events to a coalescer and compares what it hands back: one event per
 * path, in the order in which the paths first changed. Flags of the same path add up, except that
 * a later creation or rename clears the removal and the latest kind replaces the earlier one.
 * Taking the events numbers them and empties the coalescer.
 */
#include "platform/fsevents/EventCoalescer.h"

#include <gtest/gtest.h>

using namespace korvane::fsevents;

namespace {

struct Case {
  const char* what;
  // The order matters in both lists: in raw it decides which flags survive, in expected it is the
  // order of delivery.
  std::vector<std::pair<std::string, std::uint32_t>> raw;
  std::vector<std::pair<std::string, std::uint32_t>> expected;
};

constexpr std::uint32_t kFile = flags::kItemIsFile;
constexpr std::uint32_t kDir = flags::kItemIsDir;
constexpr std::uint32_t kCreated = flags::kItemCreated;
constexpr std::uint32_t kRemoved = flags::kItemRemoved;
constexpr std::uint32_t kRenamed = flags::kItemRenamed;
constexpr std::uint32_t kModified = flags::kItemModified;

}  // namespace

TEST(EventCoalescer, CombinesPerPathInOrderOfFirstChange) {
  // The folder row shows both exceptions at once: removed and file, followed by created and
  // folder, gives just created and folder.
  const std::vector<Case> cases = {
      {"one write",
       {{"/w/a", kCreated | kFile}, {"/w/a", kModified | kFile}, {"/w/a", kModified | kFile}},
       {{"/w/a", kCreated | kModified | kFile}}},
      {"two paths keep their order",
       {{"/w/b", kModified | kFile}, {"/w/a", kCreated | kFile}, {"/w/b", kModified | kFile}},
       {{"/w/b", kModified | kFile}, {"/w/a", kCreated | kFile}}},
      {"made then removed stays removed",
       {{"/w/a", kCreated | kFile}, {"/w/a", kModified | kFile}, {"/w/a", kRemoved | kFile}},
       {{"/w/a", kCreated | kModified | kRemoved | kFile}}},
      {"removed then made again is no longer removed",
       {{"/w/a", kRemoved | kFile}, {"/w/a", kCreated | kFile}, {"/w/a", kModified | kFile}},
       {{"/w/a", kCreated | kModified | kFile}}},
      {"replaced by a rename is no longer removed",
       {{"/w/a", kRemoved | kFile}, {"/w/a", kRenamed | kFile}},
       {{"/w/a", kRenamed | kFile}}},
      {"a folder where a file was: the latest kind",
       {{"/w/a", kRemoved | kFile}, {"/w/a", kCreated | kDir}},
       {{"/w/a", kCreated | kDir}}},
      {"must-scan survives",
       {{"/w", flags::kMustScanSubDirs | kModified | kDir}, {"/w", kModified | kDir}},
       {{"/w", flags::kMustScanSubDirs | kModified | kDir}}},
  };
  for (const Case& c : cases) {
    EventCoalescer coalescer;
    for (const auto& [path, f] : c.raw) coalescer.add(path, f);
    // Passed by reference and moved on by take. With two paths the events get 7 and 8, and id is
    // left at 9 for the next batch.
    std::uint64_t id = 7;
    auto events = coalescer.take(id);
    // Stops here on a wrong count, since the loop below indexes both lists together.
    ASSERT_EQ(events.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].path, c.expected[i].first) << c.what;
      EXPECT_EQ(events[i].flags, c.expected[i].second) << c.what << " #" << i;
      EXPECT_EQ(events[i].id, 7 + i) << c.what;
    }
    EXPECT_EQ(id, 7 + events.size());
    EXPECT_TRUE(coalescer.empty()) << c.what;
  }
}
