// The commands of the menus and the toolbar as the controller carries them
// out, and the state their rules read from it.
#include "app/logic/commands/CommandDispatch.h"

#include "app/logic/commands/ToolbarItems.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Paths.h"
#include "platform/plist/PlistValue.h"
#include "tests/app/AppFixture.h"

#include <gtest/gtest.h>

using namespace korvane;
using app::Command;

namespace {

// Each test calls withPlaces or makeController itself, so services can still be changed before the
// controller is built.
class CommandDispatchTest : public test::AppFixture {
 protected:
  // Places "~/a", "/b", "~/c" with the given rows selected.
  void withPlaces(const std::vector<std::size_t>& selected) {
    makeController();
    app::SourceListController& list = controller_->sources();
    // Rows 0 to 7 are named to clear whatever the controller starts with. The tests count on the
    // three places added next being rows 0, 1 and 2, so a starting list of more than eight would
    // shift them.
    list.remove({0, 1, 2, 3, 4, 5, 6, 7});
    list.addFilesToSourceListFromArray({paths::homeFolder() + "/a", "/b", paths::homeFolder() + "/c"});
    list.selectionChanged(selected);
  }
};

}  // namespace

TEST_F(CommandDispatchTest, TheSourceListsCommandsActOnItsFirstSelectedRow) {
  // The selection order is kept: with {2, 1} the first selected row is 2, "~/c", although row 1
  // stands higher in the list. A command that took the lowest row would reveal "/b" and fail here.
  withPlaces({2, 1});
  EXPECT_TRUE(app::performCommand(*controller_, Command::RevealSourceInFinder, {}));
  EXPECT_EQ(desktop_.revealed, std::vector<std::string>{paths::homeFolder() + "/c"});
  app::performCommand(*controller_, Command::ShowSourceItemPath, {});
  EXPECT_EQ(views_.floatingPath, paths::homeFolder() + "/c");
  EXPECT_EQ(views_.floatingPathRow, 2u);
  // Removing closes the path window first.
  app::performCommand(*controller_, Command::RemoveFromSourceList, {});
  EXPECT_FALSE(views_.floatingPath.has_value());
  // Removal, unlike the commands above, takes the whole selection: rows 2 and 1 go, which leaves
  // "~/a" alone at row 0.
  EXPECT_EQ(controller_->sources().pathsOfRows({0}), std::vector<std::string>{paths::homeFolder() + "/a"});
  EXPECT_EQ(controller_->sources().count(), 1u);
  app::performCommand(*controller_, Command::Open, {});
  EXPECT_EQ(views_.addPanels, 1);
}

TEST_F(CommandDispatchTest, HelpOpensTheShippedPageAndWithoutOneBeeps) {
  services_.helpPage = dir_ / "help.html";
  makeController();
  app::performCommand(*controller_, Command::ShowHelp, {});
  EXPECT_EQ(desktop_.opened, std::vector<std::string>{dir_ / "help.html"});
  EXPECT_EQ(desktop_.beeps, 0);

  // The desktop double outlives the controller, so its records carry over. After the second half,
  // opened still holds the one page from the first, and beeps goes from 0 to 1.
  controller_.reset();
  services_.helpPage.clear();
  makeController();
  app::performCommand(*controller_, Command::ShowHelp, {});
  EXPECT_EQ(desktop_.opened.size(), 1u);
  EXPECT_EQ(desktop_.beeps, 1);
}

TEST_F(CommandDispatchTest, ClearConsoleEmptiesTheConsoleAndTheStatusLine) {
  makeController();
  views_.appendToConsole("found something\n");
  app::performCommand(*controller_, Command::ClearConsole, {});
  EXPECT_EQ(views_.console, "");
  // back() on an empty vector is undefined, so the test has to stop here if no status line was
  // written.
  ASSERT_FALSE(views_.statusLines.empty());
  EXPECT_EQ(views_.statusLines.back(), "");
}

TEST_F(CommandDispatchTest, CopyAndSelectAllAreTheFocusedViewsNotTheControllers) {
  makeController();
  // A false return means the controller did not carry out the command.
  EXPECT_FALSE(app::performCommand(*controller_, Command::Copy, {}));
  EXPECT_FALSE(app::performCommand(*controller_, Command::SelectAll, {}));
}

TEST_F(CommandDispatchTest, TheRulesReadTheControllersState) {
  withPlaces({});
  app::CommandContext context = controller_->commandContext();
  EXPECT_TRUE(context.startingUp);  // not launched
  EXPECT_FALSE(context.sourceSelection);
  EXPECT_FALSE(context.quarantineFolderSet);
  EXPECT_FALSE(context.scanLogExists);
  EXPECT_TRUE(context.infectedListEmpty);

  controller_->sources().selectionChanged({0});
  // The folder is stored here as a dictionary with a "path" entry, while
  // InfectedListControllerTest stores a plain string. This test does not create "q": the fact
  // follows the stored value.
  controller_->utils().setPreference(plist::Value(plist::Dictionary{{"path", plist::Value(dir_ / "q")}}),
                                     core::keys::kQuarantineFolder);
  test::makeFolder(dir_ / "state/korvane");
  test::writeFile(controller_->utils().pathToScanLog(), "log\n");
  // The context is a snapshot. It has to be taken again after the changes, or the old facts would
  // be tested.
  context = controller_->commandContext();
  EXPECT_TRUE(context.sourceSelection);
  EXPECT_TRUE(context.quarantineFolderSet);
  EXPECT_TRUE(context.scanLogExists);
  // Start-up waits, and no engine is known to be usable yet: neither Start Scan can be chosen.
  EXPECT_FALSE(context.engineUsable);
  // The menu rule has two reasons to refuse, start-up and the engine. The toolbar rule ignores
  // start-up, so there the engine alone decides.
  EXPECT_FALSE(app::validateMenuItem(Command::StartScan, context).enabled);
  EXPECT_FALSE(app::validateToolbarItem(app::ToolbarItem::StartScan, context));
}
