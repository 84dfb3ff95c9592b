// The status item's rules as tables: which picture shows when, the
// animation's cycle, which menu and toolbar items are enabled, the panel's
// ink, and a tray that is missing at start.
#include "monitor/logic/detections/InfectedToolbar.h"
#include "monitor/logic/status/PanelInk.h"
#include "monitor/logic/status/SentryMenus.h"
#include "monitor/logic/status/StatusPresenter.h"
#include "monitor/logic/status/TrayPresence.h"
#include "platform/base/StringTable.h"
#include "tests/support/VirtualTimeRunLoop.h"

#include <gtest/gtest.h>

#include <functional>

using namespace korvane;
using namespace korvane::monitor;
using namespace std::chrono_literals;
using Kind = TrayPicture::Kind;

namespace {

// Keeps what the presenter sends, so that a test can look at a whole sequence of pictures and not
// just the last one. Pictures pile up in shown until a test clears them, while activity holds just
// the latest value. Watched folders and state changes are dropped, as the tests on this fixture do
// not look at them.
struct RecordingTray final : TrayView {
  void showPicture(const TrayPicture& picture) override { shown.push_back(picture); }
  void setActivity(Animation a) override { activity = a; }
  void setWatchedFolders(const std::vector<std::string>&) override {}
  void stateChanged() override {}
  std::vector<TrayPicture> shown;
  Animation activity = Animation::None;
};

// Drives a real presenter on virtual time. The order of the members matters: loop, tray and
// scanning are declared before status because the presenter is built from them, and they are
// destroyed after it. The presenter asks for scanning through the lambda, so a test can end a scan
// in mid-cycle by flipping the flag without calling the presenter.
struct Status : ::testing::Test {
  test::VirtualTimeRunLoop loop;
  RecordingTray tray;
  bool scanning = false;
  StatusPresenter status{loop, tray, [this] { return scanning; }};

  // Gives the frame numbers pushed to the tray while the given time passes, with -1 for a still
  // picture. What was pushed before the call is thrown away first, so the result covers this
  // stretch alone. An empty result means that nothing was drawn, which is how the tests show that
  // no timer is left running.
  std::vector<int> framesShownDuring(std::chrono::milliseconds time) {
    tray.shown.clear();
    loop.advance(time);
    std::vector<int> frames;
    for (const TrayPicture& picture : tray.shown) frames.push_back(picture.kind == Kind::Frame ? picture.frame : -1);
    return frames;
  }
};

}  // namespace

// The table of moments and the image each leaves shown.
TEST_F(Status, EachMomentShowsItsImage) {
  // One presenter goes through the rows in order, so a row's expected picture depends on those
  // before it.
  struct Row {
    const char* moment;
    std::function<void(StatusPresenter&)> happen;
    TrayPicture expected;
  };
  // The alert is remembered apart from the image. After the detection, showing Watching again
  // still gives the alert picture, Default hides it, and clearing the alert comes back to Watching
  // although Default was the last image asked for.
  const std::vector<Row> rows{
      {"launch", [](StatusPresenter&) {}, TrayPicture::of(Kind::Default)},
      {"watching starts", [](StatusPresenter& s) { s.showImage(StatusImage::Watching); },
       TrayPicture::of(Kind::Watching)},
      {"detection", [](StatusPresenter& s) { s.setAlert(true); }, TrayPicture::of(Kind::WatchingWithAlert)},
      {"scan ends after a detection", [](StatusPresenter& s) { s.showImage(StatusImage::Watching); },
       TrayPicture::of(Kind::WatchingWithAlert)},
      {"watching stops", [](StatusPresenter& s) { s.showImage(StatusImage::Default); }, TrayPicture::of(Kind::Default)},
      {"list cleared", [](StatusPresenter& s) { s.setAlert(false); }, TrayPicture::of(Kind::Watching)},
      {"update ends", [](StatusPresenter& s) { s.showImage(StatusImage::Watching); }, TrayPicture::of(Kind::Watching)},
  };
  // Nothing is reset between rows; moving or inserting one changes what the later rows must
  // expect.
  for (const Row& row : rows) {
    row.happen(status);
    EXPECT_EQ(status.shown(), row.expected) << row.moment;
  }
}

TEST_F(Status, AShortScanStillShowsOneWholeCycleAndEndsOnTheWatchingImage) {
  status.showImage(StatusImage::Watching);
  scanning = true;
  status.setAnimation(Animation::Scanning);
  EXPECT_EQ(tray.activity, Animation::Scanning);
  // Frames come 125 ms apart, the first one period after the start, so 250 ms have shown frames 0
  // and 1.
  loop.advance(250ms);
  // The scan ends after two frames: its end shows the watching image, the cycle goes on.
  scanning = false;
  // For a scan, None does not cut the cycle short; compare the update test, where the same call
  // ends the animation at once.
  status.setAnimation(Animation::None);
  status.showImage(StatusImage::Watching);
  // Seven periods of 125 ms bring frames 2 to 8, and the still picture follows at the same moment
  // as frame 8, hence eight entries. Anything the showImage call above pushed is not counted,
  // because the record is cleared first.
  EXPECT_EQ(framesShownDuring(875ms), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, -1}));
  EXPECT_EQ(status.shown(), TrayPicture::of(Kind::Watching));
  EXPECT_EQ(status.running(), Animation::None);
  EXPECT_TRUE(framesShownDuring(1s).empty());
}

TEST_F(Status, AScanThatGoesOnKeepsCyclingAndAfterADetectionEndsOnTheAlert) {
  scanning = true;
  status.setAnimation(Animation::Scanning);
  // Ten periods: the nine frames 0 to 8, then frame 0 again, because the scan is still going on
  // when the cycle ends.
  EXPECT_EQ(framesShownDuring(1250ms), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 0}));
  status.setAlert(true);
  // No setAnimation(None) here: the presenter has to learn from its scanning callback that the
  // cycle need not start again.
  scanning = false;
  // Frame 0 of the second cycle has been shown, so the remaining frames 1 to 8 take eight periods,
  // exactly the 1 s given. A shorter time would end before the still picture.
  const auto frames = framesShownDuring(1s);
  EXPECT_EQ(frames.back(), -1);
  EXPECT_EQ(status.shown(), TrayPicture::of(Kind::WatchingWithAlert));
}

TEST_F(Status, AnUpdateRunsBackwardsUntilItEndsAndEndsAtOnce) {
  status.setAnimation(Animation::Updating);
  // The same nine frames from 8 down to 0, then 8 again. The scanning flag stays false throughout,
  // so an update keeps cycling without it.
  EXPECT_EQ(framesShownDuring(1250ms), (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1, 0, 8}));
  status.setAnimation(Animation::None);
  // No image was ever asked for in this test, yet the animation ends on Watching and not on the
  // Default picture shown at launch.
  EXPECT_EQ(status.shown(), TrayPicture::of(Kind::Watching));
  EXPECT_TRUE(framesShownDuring(1s).empty());
}

TEST_F(Status, ACrashedScanStopsAtOnceAndANewScanRestartsTheCycle) {
  scanning = true;
  status.setAnimation(Animation::Scanning);
  loop.advance(500ms);
  status.setAnimation(Animation::Scanning);  // one animation at a time: from frame 0 again
  // Exactly one frame in one period also shows that the first animation's timer was replaced: two
  // timers would push more than one picture.
  EXPECT_EQ(framesShownDuring(125ms), (std::vector<int>{0}));
  // The scanning flag is still true here, as after a crash that nobody reported, so stopAnimation
  // must end the cycle without asking it.
  status.stopAnimation();
  EXPECT_EQ(status.shown(), TrayPicture::of(Kind::Watching));
  EXPECT_TRUE(framesShownDuring(1s).empty());
}

namespace {

using C = SentryCommand;

// The starting point for the menu rules. Start-up has to be over, since it disables every menu
// item but Quit and would hide the rule under test; the other fields keep their defaults.
MenuState idle() {
  MenuState s;
  s.startingUp = false;
  return s;
}

}  // namespace

TEST(SentryMenus, EachItemIsEnabledByItsRule) {
  // Both changes are applied to the same state, one after the other. Since undo changes one fact,
  // the item going off can be put down to that fact alone. An item with several conditions has a
  // row for each condition tested, as UpdateDefs has for scanning and for updating.
  struct Row {
    SentryCommand command;
    std::function<void(MenuState&)> make;  // a state in which the item is enabled...
    std::function<void(MenuState&)> undo;  // ...and one change that disables it
  };
  // Builds a change from a pointer to member. The field and the value are captured by copy,
  // because the returned function is called after this lambda's parameters are gone.
  const auto set = [](bool MenuState::*field, bool value) {
    return [field, value](MenuState& s) { s.*field = value; };
  };
  // The same for the facts about the list and its selection, which sit one level deeper in the
  // state.
  const auto select = [](bool SelectionFacts::*field, bool value) {
    return [field, value](MenuState& s) { s.selection.*field = value; };
  };
  const auto none = [](MenuState&) {};
  const std::vector<Row> rows{
      {C::FoldersBeingWatched, set(&MenuState::watching, true), set(&MenuState::watching, false)},
      {C::ActionMenu, set(&MenuState::infectedWindowIsKey, true), set(&MenuState::infectedWindowIsKey, false)},
      {C::UpdateDefs, none, set(&MenuState::scanning, true)},
      {C::UpdateDefs, none, set(&MenuState::updating, true)},
      {C::StartWatching, none, set(&MenuState::watching, true)},
      {C::StopWatching, set(&MenuState::watching, true), set(&MenuState::watching, false)},
      {C::RestartWatching, set(&MenuState::watching, true), set(&MenuState::watching, false)},
      {C::ShowInfectedItems, select(&SelectionFacts::listHasRows, true), select(&SelectionFacts::listHasRows, false)},
      {C::OpenScanLog, set(&MenuState::scanLogExists, true), set(&MenuState::scanLogExists, false)},
      {C::OpenKorvaneScanLog, set(&MenuState::korvaneScanLogExists, true),
       set(&MenuState::korvaneScanLogExists, false)},
      {C::OpenUpdateLog, set(&MenuState::updateLogExists, true), set(&MenuState::updateLogExists, false)},
      {C::AbortScans, set(&MenuState::scanning, true), set(&MenuState::scanning, false)},
      {C::Reveal, select(&SelectionFacts::rowSelected, true), select(&SelectionFacts::rowSelected, false)},
      {C::ShowPath, select(&SelectionFacts::rowSelected, true), select(&SelectionFacts::rowSelected, false)},
      {C::RemoveFromList, select(&SelectionFacts::rowSelected, true), select(&SelectionFacts::rowSelected, false)},
      {C::ClearList, select(&SelectionFacts::listHasRows, true), select(&SelectionFacts::listHasRows, false)},
      {C::Delete, [](MenuState& s) { s.selection.rowSelected = s.selection.anySelectedNotInTrash = true; },
       select(&SelectionFacts::anySelectedNotInTrash, false)},
      {C::Quarantine,
       [](MenuState& s) {
         // All three facts are needed at once; this row then takes away the quarantine folder, the
         // next Quarantine row the item in place.
         s.selection.rowSelected = s.selection.quarantineFolderSet = s.selection.anySelectedInPlace = true;
       },
       select(&SelectionFacts::quarantineFolderSet, false)},
      {C::Quarantine,
       [](MenuState& s) {
         s.selection.rowSelected = s.selection.quarantineFolderSet = s.selection.anySelectedInPlace = true;
       },
       select(&SelectionFacts::anySelectedInPlace, false)},
      {C::PutBack, [](MenuState& s) { s.selection.rowSelected = s.selection.anySelectedCanPutBack = true; },
       select(&SelectionFacts::anySelectedCanPutBack, false)},
      {C::PutBack, [](MenuState& s) { s.selection.rowSelected = s.selection.anySelectedCanPutBack = true; },
       select(&SelectionFacts::rowSelected, false)},
      {C::Copy, select(&SelectionFacts::rowSelected, true), select(&SelectionFacts::rowSelected, false)},
      {C::SelectAll, select(&SelectionFacts::listHasRows, true), select(&SelectionFacts::listHasRows, false)},
  };
  for (const Row& row : rows) {
    // A fresh state for each row, so these rows, unlike the status item's moments, can be put in
    // any order.
    MenuState state = idle();
    row.make(state);
    EXPECT_TRUE(SentryMenus::enabled(row.command, state)) << static_cast<int>(row.command);
    row.undo(state);
    EXPECT_FALSE(SentryMenus::enabled(row.command, state)) << static_cast<int>(row.command);
  }
  for (C always : {C::About, C::AddRemoveFolders, C::LaunchKorvane, C::Quit})
    EXPECT_TRUE(SentryMenus::enabled(always, idle())) << static_cast<int>(always);
}

TEST(SentryMenus, WhileStartingUpOnlyQuitIsEnabled) {
  MenuState everything;
  everything.startingUp = true;
  // Everything that enables an item is switched on, so that start-up alone can be the reason for
  // an item being off.
  everything.watching = everything.scanning = everything.infectedWindowIsKey = true;
  everything.scanLogExists = everything.korvaneScanLogExists = everything.updateLogExists = true;
  // Filled by position, so the order and number of the fields in SelectionFacts matter: a field
  // added there would keep its default here and not be set to true.
  everything.selection = {true, true, true, true, true, true};
  for (const auto* menu : {&SentryMenus::statusMenu(), &SentryMenus::contextMenu()}) {
    for (const MenuEntry& entry : *menu) {
      if (entry.kind == MenuEntry::Kind::Separator) continue;
      // Comparing the two booleans checks both directions: Quit must be on and any other item off.
      // The context menu has no Quit, so all its items must be off.
      EXPECT_EQ(SentryMenus::enabled(entry.command, everything), entry.command == C::Quit) << entry.objectName;
    }
  }
}

TEST(SentryMenus, TheTablesHoldThePartsItemsInOrderEachWithATitle) {
  strings::setProgramTable("korvane-sentry");
  std::vector<std::string> status;
  for (const MenuEntry& entry : SentryMenus::statusMenu()) {
    // Separators are skipped here, so their places in the status menu are not checked; the context
    // menu below records them as "-" and fixes their places too.
    if (entry.kind == MenuEntry::Kind::Separator) continue;
    status.push_back(entry.titleKey);
    EXPECT_FALSE(strings::text(entry.titleKey).empty()) << entry.titleKey;
  }
  EXPECT_EQ(status, (std::vector<std::string>{"ABOUT_MENU_ITEM", "FOLDERS_BEING_WATCHED", "ADD_REMOVE_MENU_ITEM",
                                              "LAUNCH_KORVANE", "UPDATE_VIRUS_DEFINITIONS", "START_WATCHING",
                                              "STOP_WATCHING", "RESTART_WATCHING", "SHOW_INFECTED_ITEMS",
                                              "SHOW_QUARANTINE", "ACTION", "OPEN_SCAN_LOG", "OPEN_KORVANE_SCAN_LOG",
                                              "OPEN_UPDATE_LOG", "ABORT_SCANS_MENU_ITEM", "QUIT_MENU_ITEM"}));
  std::vector<std::string> context;
  for (const MenuEntry& entry : SentryMenus::contextMenu()) {
    context.push_back(entry.kind == MenuEntry::Kind::Separator ? "-" : entry.titleKey);
    if (entry.kind != MenuEntry::Kind::Separator) {
      EXPECT_FALSE(strings::text(entry.titleKey).empty()) << entry.titleKey;
    }
  }
  EXPECT_EQ(context, (std::vector<std::string>{"SHOW_PATH", "TOOLBAR_REVEAL", "TOOLBAR_QUARANTINE", "TOOLBAR_DELETE",
                                               "-", "PUT_BACK", "-", "REMOVE_FROM_LIST", "TOOLBAR_INFECTIONLIST", "-",
                                               "SELECT_ALL", "COPY"}));
}

TEST(InfectedToolbar, ValidationFollowsThePartsOrderAndDeleteStaysEnabledForTrashedRows) {
  // The facts are filled by position, in the order of the heading above the rows.
  struct Row {
    SentryCommand item;
    SelectionFacts facts;
    bool enabled;
  };
  //                                   rows  sel   qfold inPlace notTrash putBack
  const std::vector<Row> rows{
      {C::ClearList, {false, false, false, false, false, false}, false},
      {C::ClearList, {true, false, false, false, false, false}, true},
      {C::Reveal, {true, false, true, true, true, false}, false},
      {C::Reveal, {true, true, false, false, false, false}, true},
      {C::Quarantine, {true, false, true, true, true, false}, false},
      {C::Quarantine, {true, true, false, true, true, false}, false},
      {C::Quarantine, {true, true, true, false, true, false}, false},
      {C::Quarantine, {true, true, true, true, false, false}, true},
      {C::Delete, {true, false, true, true, true, false}, false},
      {C::Delete, {true, true, false, false, false, false}, true},  // every selected row already trashed
  };
  for (const Row& row : rows) EXPECT_EQ(InfectedToolbar::enabled(row.item, row.facts), row.enabled);
  MenuState menu = idle();
  // The same facts as the last Delete row: a row is selected but none outside the trash. The
  // toolbar accepts that, the menu also asks for anySelectedNotInTrash.
  menu.selection = {true, true, false, false, false, false};
  EXPECT_FALSE(SentryMenus::enabled(C::Delete, menu)) << "the menu item is disabled where the toolbar's is not";

  std::vector<std::string> identifiers;
  for (const ToolbarItem& item : InfectedToolbar::items()) identifiers.push_back(item.identifier);
  EXPECT_EQ(identifiers, (std::vector<std::string>{"ViewInFinder Item Identifier", "Quarantine Item Identifier",
                                                   "Delete Item Identifier", "Clear List Item Identifier"}));
}

TEST(PanelInk, PicturesAreDrawnDarkOnLightPanelsAndLightOnDarkOnes) {
  struct Row {
    const char* desktop;
    int windowLightness;
    PanelShade shade;
  };
  // Where the desktop has no rule of its own, the window's lightness decides, with the border
  // between 127 (dark) and 128 (light). GNOME and Pantheon count as dark even at 250, and GNOME is
  // also found inside a colon-separated list such as "ubuntu:GNOME".
  const std::vector<Row> rows{
      {"KDE", 239, PanelShade::Light},
      {"KDE", 40, PanelShade::Dark},
      {"XFCE", 200, PanelShade::Light},
      {"", 128, PanelShade::Light},
      {"", 127, PanelShade::Dark},
      {"GNOME", 250, PanelShade::Dark},
      {"ubuntu:GNOME", 250, PanelShade::Dark},
      {"X-Cinnamon", 250, PanelShade::Light},
      {"Pantheon", 250, PanelShade::Dark},
  };
  for (const Row& row : rows) EXPECT_EQ(PanelInk::shadeOf(row.desktop, row.windowLightness), row.shade) << row.desktop;
  EXPECT_NE(PanelInk::inkFor(PanelShade::Light), PanelInk::inkFor(PanelShade::Dark));
}

TEST(TrayPresence, WithoutATraySaysSoOnceAndTakesTheTrayThatAppears) {
  struct Row {
    TrayKind appears;
    TrayRestart answer;
    int shows;          // after the tray appeared
    int restarts;       // asked for in the first look and the 20 s after it
    bool stillLooking;  // at the end
  };
  // A usable tray is shown to a second time, giving 2 shows. One that needs a restart gets no
  // second show, and the answer decides what follows: NotWhileListed keeps the search going, the
  // other two end it after a single request. The 5 requests are one in the first look and four in
  // the 20 s after it.
  const std::vector<Row> rows{
      {TrayKind::Usable, TrayRestart::Restarting, 2, 0, false},
      {TrayKind::AfterRestart, TrayRestart::Restarting, 1, 1, false},
      // The list holds rows: asked again at each look until a restart loses nothing.
      {TrayKind::AfterRestart, TrayRestart::NotWhileListed, 1, 5, true},
      // Restarted for a tray once already: never again.
      {TrayKind::AfterRestart, TrayRestart::AlreadyRestarted, 1, 1, false},
  };
  strings::setProgramTable("korvane-sentry");
  for (const Row& row : rows) {
    test::VirtualTimeRunLoop loop;
    // The callbacks hold references to these locals, so they are declared before presence and
    // outlive it. Changing tray later is all it takes for a tray to appear at the next look.
    TrayKind tray = TrayKind::None;
    int shows = 0;
    int restarts = 0;
    std::vector<std::string> said;
    TrayPresence presence(
        loop, {[&] { return tray; }, [&] { ++shows; }, [&](const std::string& message) { said.push_back(message); },
               [&] {
                 ++restarts;
                 return row.answer;
               }});
    presence.start();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("start Korvane Sentry again"), std::string::npos) << said[0];
    loop.advance(20s);
    // The one show comes from start(), which shows the item even without a tray; the looks that
    // find none add no further show and no further message.
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(said.size(), 1u) << "said once";

    tray = row.appears;
    // Long enough for one look to see the new tray. The 20 s that follow tell a search that has
    // ended from one that goes on asking.
    loop.advance(TrayPresence::kLookAgainEvery);
    loop.advance(20s);
    EXPECT_EQ(shows, row.shows);
    EXPECT_EQ(restarts, row.restarts);
    EXPECT_EQ(presence.waitingForTray(), row.stillLooking);
    EXPECT_EQ(said.size(), 1u);
  }
}

TEST(TrayPresence, WithATraySaysNothing) {
  test::VirtualTimeRunLoop loop;
  int shows = 0;
  int said = 0;
  TrayPresence presence(loop, {[] { return TrayKind::Usable; }, [&] { ++shows; }, [&](const std::string&) { ++said; },
                               [] { return TrayRestart::Restarting; }});
  // With a usable tray, start() settles everything in its first look: one show, no message and
  // nothing left to wait for, so the loop never has to be advanced.
  presence.start();
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(said, 0);
  EXPECT_FALSE(presence.waitingForTray());
}
