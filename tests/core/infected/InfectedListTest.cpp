/*
 * Checks how a list of detections keeps one record per path while records are added, moved,
 * removed and cleared. Each test drives a fresh list by row number and mostly reads the results
 * back by row or by path, so a lookup that drifted away from the rows would show. The last test
 * attaches an observer that writes its calls into one vector of short strings, which lets a single
 * expectation compare both the calls and their order.
 */
#include "core/infected/InfectedList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvane;
using core::InfectedList;

namespace {

// An entry with "?" is a call made ahead of a change, the same sign without it the call after; the
// number is the row.
class RecordingObserver : public core::InfectedListObserver {
 public:
  std::vector<std::string> calls;
  void aboutToInsertRecord(std::size_t row) override { calls.push_back("+?" + std::to_string(row)); }
  void recordInserted(std::size_t row) override { calls.push_back("+" + std::to_string(row)); }
  void recordChanged(std::size_t row) override { calls.push_back("~" + std::to_string(row)); }
  void aboutToRemoveRecord(std::size_t row) override { calls.push_back("-?" + std::to_string(row)); }
  void recordRemoved(std::size_t row) override { calls.push_back("-" + std::to_string(row)); }
  void aboutToClear() override { calls.push_back("clear?"); }
  void cleared() override { calls.push_back("clear"); }
};

}  // namespace

TEST(InfectedListTest, OneRecordPerPathWhenAdded) {
  InfectedList list;
  EXPECT_EQ(list.addDetection("/home/u/a.txt", "Eicar"), 0u);
  EXPECT_EQ(list.addDetection("/home/u/a.txt", "Other"), std::nullopt);
  EXPECT_EQ(list.addDetection("/home/v/a.txt", "Eicar"), 1u);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.at(0), (core::InfectedFileRecord{"a.txt", "/home/u/a.txt", "Eicar", "", std::nullopt, std::nullopt,
                                                  std::nullopt}));
}

TEST(InfectedListTest, TheLookupFollowsMovesAndRemovals) {
  InfectedList list;
  list.addDetection("/d/a", "X");
  list.addDetection("/d/b", "X");
  auto moved = list.at(0);
  moved.filePath = "/q/a";
  moved.originalFilePath = "/d/a";
  list.update(0, moved);

  EXPECT_FALSE(list.containsPath("/d/a"));
  EXPECT_TRUE(list.containsPath("/q/a"));
  EXPECT_EQ(list.rowOfPath("/q/a"), 0u);
  // The file found again where it was first found is a new record.
  EXPECT_EQ(list.addDetection("/d/a", "X"), 2u);

  // Rows may come unsorted, repeated or past the end: of the three rows, 0 and 2 go once each and
  // 9 is ignored. The numbers mean rows as they were before the call.
  list.remove({2, 0, 0, 9});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.at(0).filePath, "/d/b");
  EXPECT_FALSE(list.containsPath("/q/a"));
  EXPECT_EQ(list.addDetection("/q/a", "X"), 1u);

  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.addDetection("/d/b", "X"), 0u);
}

TEST(InfectedListTest, FileNameNeverChangesAndIsTheLastComponent) {
  InfectedList list;
  list.addDetection("/d/Foo.app/", "X");
  list.addDetection("/top", "X");
  auto record = list.at(0);
  // An update takes the new path but not this name, which stays as derived when the record was
  // added.
  record.fileName = "renamed";
  record.filePath = "/q/Foo 14.05.09.app";
  list.update(0, record);
  EXPECT_EQ(list.at(0).fileName, "Foo.app");
  EXPECT_EQ(list.at(1).fileName, "top");
}

TEST(InfectedListTest, TheObserverHearsEveryChangeInOrder) {
  InfectedList list;
  RecordingObserver observer;
  list.setObserver(&observer);
  list.addDetection("/a", "X");
  // A path already listed adds nothing, so the observer must stay silent here.
  list.addDetection("/a", "X");
  list.addDetection("/b", "X");
  list.addDetection("/c", "X");
  list.update(1, list.at(1));
  // Row 2 is reported before row 0: going from the highest down keeps the remaining row numbers
  // valid.
  list.remove({0, 2});
  list.clear();
  EXPECT_EQ(observer.calls, (std::vector<std::string>{"+?0", "+0", "+?1", "+1", "+?2", "+2", "~1", "-?2", "-2", "-?0",
                                                      "-0", "clear?", "clear"}));
}
