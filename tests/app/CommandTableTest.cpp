// The enabling rules of the main window's commands.
#include "app/logic/commands/CommandTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace korvane::app;

TEST(CommandTable, MenuCommandsWaitForStartUpWhileTheToolbarFollowsItsOwnRules) {
  CommandContext starting;
  starting.startingUp = true;
  EXPECT_FALSE(isEnabled(Command::StartScan, starting, true));
  EXPECT_TRUE(isEnabled(Command::StartScan, starting, false));
  EXPECT_TRUE(isEnabled(Command::Quit, starting, true));
}

TEST(CommandTable, ScansAndUpdatesExcludeEachOther) {
  struct Case {
    bool scanning, updating;
    bool start, update, stop;
  };
  for (const Case& c : {Case{false, false, true, true, false}, Case{true, false, false, false, true},
                        Case{false, true, false, false, true}}) {
    CommandContext context;
    context.startingUp = false;
    context.scanning = c.scanning;
    context.updating = c.updating;
    EXPECT_EQ(isEnabled(Command::StartScan, context, false), c.start);
    EXPECT_EQ(isEnabled(Command::UpdateDefs, context, false), c.update);
    EXPECT_EQ(isEnabled(Command::Stop, context, false), c.stop);
    EXPECT_EQ(isEnabled(Command::AddSource, context, true), c.start);
  }
}

TEST(CommandTable, LogsAndRemovalNeedSomethingToActOn) {
  CommandContext context;
  context.startingUp = false;
  EXPECT_FALSE(isEnabled(Command::OpenScanLog, context, false));
  EXPECT_FALSE(isEnabled(Command::OpenUpdateLog, context, false));
  EXPECT_FALSE(isEnabled(Command::RemoveSource, context, true));
  context.scanLogExists = context.updateLogExists = context.sourceSelection = true;
  EXPECT_TRUE(isEnabled(Command::OpenScanLog, context, false));
  EXPECT_TRUE(isEnabled(Command::OpenUpdateLog, context, false));
  EXPECT_TRUE(isEnabled(Command::RemoveSource, context, true));
}

TEST(CommandTable, EveryRowHasItsOwnNameAndALabel) {
  std::set<std::string> names;
  for (const CommandRow& row : commandTable()) {
    EXPECT_TRUE(names.insert(row.objectName).second) << row.objectName;
    EXPECT_NE(row.labelKey, nullptr);
  }
}
