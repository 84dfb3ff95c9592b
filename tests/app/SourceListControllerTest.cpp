// The source list commits every change to the preferences file at once.
#include "app/logic/sources/SourceListController.h"

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Paths.h"
#include "tests/app/AppFixture.h"

#include <gtest/gtest.h>

using namespace korvane;
namespace keys = core::keys;

namespace {

class SourceListControllerTest : public test::AppFixture {
 protected:
  // Reads the names from the stored preferences, not from the controller, so a change that stayed
  // in memory would show up as a difference.
  std::vector<std::string> storedNames() {
    // Commits finish on the event loop, so reading before the count is zero could return the
    // previous list.
    EXPECT_TRUE(runUntil([&] { return controller_->sources().commitsPending() == 0; }));
    std::vector<std::string> names;
    const auto stored = readFromDomain(keys::kSourceContents);
    if (!stored || !stored->array()) return names;
    for (const auto& element : *stored->array()) {
      const plist::Value* name = element.find("name");
      // An element without a text name keeps its place as a marker, so positions still match the
      // rows. A name stored as data is marked too.
      names.push_back(name && name->string() ? *name->string() : "<other>");
    }
    return names;
  }
};

}  // namespace

TEST_F(SourceListControllerTest, AdditionsAndRemovalsReachTheFileAtOnce) {
  // Stored before the controller is made, so that it starts from no rows instead of the default
  // places.
  storeInDomain(keys::kSourceContents, plist::Value(plist::Array{}));
  makeController();
  app::SourceListController& list = controller_->sources();
  const std::string home = paths::homeFolder();
  list.addFilesToSourceListFromArray({home + "/Downloads", "/srv", home + "/Downloads"});
  EXPECT_EQ(storedNames(), (std::vector<std::string>{"~/Downloads", "/srv", "~/Downloads"}));  // duplicates stay

  list.addChosenFiles({"/opt", "/var"});
  EXPECT_EQ(views_.selectedRows, (std::vector<std::size_t>{3, 4}));  // the new rows are selected
  // The rows were ~/Downloads, /srv, ~/Downloads, /opt and /var. All numbers refer to that list,
  // in any order, and the repeated 2 removes one row only: 4, 0 and 2 go, /srv and /opt stay.
  list.remove({4, 0, 2, 2});
  EXPECT_EQ(storedNames(), (std::vector<std::string>{"/srv", "/opt"}));
  EXPECT_TRUE(views_.selectedRows.empty());
  EXPECT_FALSE(views_.removeEnabled);
  list.selectionChanged({1});
  EXPECT_TRUE(views_.removeEnabled);
  // Row 7 is past the end and is skipped.
  EXPECT_EQ(list.pathsOfRows({1, 7}), std::vector<std::string>{"/opt"});
}

TEST_F(SourceListControllerTest, ADamagedStoredListLosesNothingWhenTheUserAddsToIt) {
  const plist::Value damaged(
      plist::Array{plist::Value(1), plist::Value(plist::Dictionary{{"name", plist::Value("/a")}})});
  storeInDomain(keys::kSourceContents, damaged);
  makeController();
  app::SourceListController& list = controller_->sources();
  ASSERT_EQ(list.count(), 2u);
  EXPECT_FALSE(list.item(0).readable());
  // The unreadable row 0 gives no path, so the result can be shorter than the rows asked for.
  EXPECT_EQ(list.pathsOfRows({0, 1}), std::vector<std::string>{"/a"});
  list.addFilesToSourceListFromArray({"/b"});
  EXPECT_EQ(storedNames(), (std::vector<std::string>{"<other>", "/a", "/b"}));
  ASSERT_EQ(storedNames().size(), 3u);
  // The marker only says that something is there; this checks that the original value 1 was
  // written back.
  EXPECT_EQ(readFromDomain(keys::kSourceContents)->array()->front(), plist::Value(1));
}

TEST_F(SourceListControllerTest, ANameThatIsNotUtf8IsStoredAndReadBackExactly) {
  storeInDomain(keys::kSourceContents, plist::Value(plist::Array{}));
  makeController();
  // Neither valid UTF-8 nor free of control characters, so this name cannot be stored as text.
  const std::string name = "/tmp/caf\xE9\x01";
  controller_->sources().addFilesToSourceListFromArray({name});
  // The commit has to finish before the controller goes, because the second one knows only what
  // was stored.
  ASSERT_TRUE(runUntil([&] { return controller_->sources().commitsPending() == 0; }));
  controller_.reset();
  makeController();
  ASSERT_EQ(controller_->sources().count(), 1u);
  EXPECT_EQ(controller_->sources().pathsOfRows({0}), std::vector<std::string>{name});
}
