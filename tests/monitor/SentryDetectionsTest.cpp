// Detections in the monitor: listed once per path, announced every time in
// one notification kind, a click opens the window, and the monitor's
// preferences that act on a file at once. Real files in a temporary folder;
// the window is scripted.
#include "monitor/logic/detections/SentryDetections.h"

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/StringTable.h"
#include "platform/runloop/EventLoop.h"
#include "platform/base/SystemLog.h"
#include "platform/base/VisibleText.h"
#include "tests/monitor/SentryDoubles.h"
#include "tests/support/RecordingNotifications.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ScriptedAlerts.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

using namespace korvane;
using namespace korvane::monitor;

namespace {

// Looks at the entry itself, so a dangling symbolic link exists; any failure to look counts as
// absent.
bool exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Stands in for the window and records what it is told. Rows are handed out just as the test set
// them, in that order and even past the end of the list, so the bounds have to be kept by the code
// under test.
struct ScriptedWindow final : InfectedItemsView {
  void showAndActivate() override {
    ++shown;
    // Nothing here sets it back, so after the first showing the window stays the key window for
    // the rest of the test.
    key = true;
  }
  bool isKeyWindow() const override { return key; }
  std::vector<std::size_t> selectedRows() const override { return selected; }
  void clearSelection() override { selected.clear(); }
  void selectAll() override { ++selectAlls; }
  void showFloatingPath(std::size_t row, const std::string& path) override { floating = {row, path}; }
  void hideFloatingPath() override { floating.reset(); }
  bool putOnClipboard(const std::string& text) override {
    clipboard = text;
    return true;
  }

  int shown = 0;
  bool key = false;
  int selectAlls = 0;
  std::vector<std::size_t> selected;
  std::optional<std::pair<std::size_t, std::string>> floating;
  std::string clipboard;
};

struct Detections : ::testing::Test {
  Detections() {
    strings::setProgramTable("korvane-sentry");
    test::makeFolder(temp / "watched");
    test::makeFolder(temp / "Quarantine");
    // The folder is set in two places that must agree: files are moved to the core's folder, while
    // selectionFacts judges by the preference. Tests change one of them alone to reach a failing
    // move or a missing setting.
    core.quarantine = temp / "Quarantine";
    core.prefs[core::keys::kQuarantineFolder] = plist::Value(temp / "Quarantine");
    detections.setView(&window);
  }

  // The name may contain a folder, which must already exist below watched. The fixed contents let
  // a test recognise the file after a move.
  std::string infected(const std::string& name) {
    const std::string path = temp / ("watched/" + name);
    test::writeFile(path, "infected contents");
    return path;
  }

  test::TempDir temp;
  // The Trash lies below this folder, so trashed files stay inside the temporary one and away from
  // the user's own. Declared ahead of detections so that it is in force for their whole life.
  test::ScopedEnv dataHome{"XDG_DATA_HOME", temp / "data"};
  test::ScriptedCore core;
  test::ScriptedStatus status;
  test::ScriptedAlerts alerts;
  test::ScriptedWorkspace workspace;
  test::ScriptedFeedback feedback;
  test::RecordingNotifications notifications;
  ScriptedWindow window;
  // Given no loop, so moves are finished when the call returns and tests can check the row at
  // once. The members it refers to are declared above it and outlive it.
  SentryDetections detections{{core, status, alerts, workspace, feedback, &notifications}};
};

}  // namespace

TEST_F(Detections, TheSameFindTwiceGivesOneRowAndOneNotification) {
  const std::string path = infected("invoice.pdf.exe");
  detections.infectionFound("Korvane.Test", path);
  detections.infectionFound("Korvane.Test", path);

  ASSERT_EQ(detections.list().size(), 1u);
  EXPECT_EQ(detections.list().at(0).fileName, "invoice.pdf.exe");
  EXPECT_EQ(detections.list().at(0).status, "");
  EXPECT_TRUE(status.alert);
  ASSERT_EQ(notifications.posted().size(), 1u);
  EXPECT_EQ(notifications.posted()[0].title, std::optional<std::string>("Infection Found!"));
  EXPECT_EQ(notifications.posted()[0].message, "invoice.pdf.exe infected with Korvane.Test");
  // A repeat is recognised by path and infection name together, so the same path with another name
  // is announced again. Posted counts both announcements, while shown holds just the one left on
  // screen.
  detections.infectionFound("Korvane.Other", path);  // something else in it: news
  ASSERT_EQ(notifications.posted().size(), 2u);
  EXPECT_EQ(notifications.shown().size(), 1u) << "each replaces the last on screen";
  EXPECT_EQ(window.shown, 0) << "OpenInfectionListWindowOnMalwareDetection is off";

  ASSERT_TRUE(notifications.click(0));
  EXPECT_EQ(window.shown, 1);
  EXPECT_TRUE(exists(path)) << "nothing moves unasked";
}

TEST_F(Detections, TheWindowOpensAtANewRowWhenThePreferenceSaysSo) {
  core.prefs[core::keys::kOpenInfectionListWindowOnMalwareDetection] = true;
  const std::string path = infected("a.exe");
  detections.infectionFound("Korvane.Test", path);
  // The second find adds no row, so it must not bring the window up again.
  detections.infectionFound("Korvane.Test", path);
  EXPECT_EQ(window.shown, 1);
}

TEST_F(Detections, NamesThatAreNoTextAreShownReadablyInTheNotification) {
  // The byte E9 alone is not valid UTF-8, yet Linux allows it in a file name, and the line break
  // as well. The message spells both out as escapes, while the row has to keep the raw bytes, or
  // the file could no longer be opened or moved.
  const std::string path = infected("caf\xe9\nx.exe");
  detections.infectionFound("Korvane.Test", path);
  EXPECT_EQ(notifications.posted().at(0).message, "caf\\xE9\\nx.exe infected with Korvane.Test");
  EXPECT_EQ(detections.list().at(0).filePath, path) << "the row keeps the exact bytes";
}

TEST_F(Detections, TheSystemLogShowsNamesAsTheWindowDoes) {
  std::vector<std::string> lines;
  const auto previous = systemlog::setSink([&](std::string_view line) { lines.emplace_back(line); });
  // The literal is split because the f of fdp is a hex digit and would be read as part of the
  // escape before it. The three bytes are U+202E, which turns the text after it around on screen,
  // so that invoice followed by fdp.exe would look like invoiceexe.pdf.
  const std::string path = infected(
      "invoice\xE2\x80\xAE"
      "fdp.exe\nFAKE line");
  detections.infectionFound("Korvane.Test\nOK", path);
  // Restored before the first assertion that can leave the test, since the sink writes into a
  // local vector.
  systemlog::setSink(previous);
  ASSERT_FALSE(lines.empty());
  const std::string& found = lines.front();
  EXPECT_EQ(found.find('\n'), std::string::npos) << "one entry, not two";
  EXPECT_EQ(found.find("\xE2\x80\xAE"), std::string::npos) << "no direction override";
  // The infection name is escaped too: its line break would split the entry just as one in the
  // path would.
  EXPECT_EQ(found, "Found Korvane.Test\\nOK in " + text::visibleText(path));
}

TEST_F(Detections, WithSentryQuarantineFilesADetectionIsQuarantinedAtOnce) {
  core.prefs[core::keys::kSentryQuarantineFiles] = true;
  const std::string path = infected("a.exe");
  detections.infectionFound("Korvane.Test", path);
  const core::InfectedFileRecord& record = detections.list().at(0);
  EXPECT_EQ(record.status, "Quarantined");
  EXPECT_EQ(record.filePath, temp / "Quarantine/a.exe");
  // The row now points at the quarantined copy, so the place the file came from has to be kept
  // separately for putting it back.
  EXPECT_EQ(record.originalFilePath, std::optional<std::string>(path));
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(test::readFile(temp / "Quarantine/a.exe"), "infected contents");
  EXPECT_EQ(notifications.posted().size(), 1u);
}

TEST_F(Detections, WithSentryTrashFilesADetectionGoesToTheTrash) {
  core.prefs[core::keys::kSentryTrashFiles] = true;
  const std::string path = infected("b.exe");
  detections.infectionFound("Korvane.Test", path);
  const core::InfectedFileRecord& record = detections.list().at(0);
  EXPECT_EQ(record.status, "Trashed");
  // The Trash is found through XDG_DATA_HOME, which the fixture points at temp / "data".
  EXPECT_EQ(record.filePath, temp / "data/Trash/files/b.exe");
  EXPECT_FALSE(exists(path));
}

TEST_F(Detections, AFileWeMovedToTheTrashFoundAgainThereIsNotAnnouncedTwice) {
  core.prefs[core::keys::kSentryTrashFiles] = true;
  detections.infectionFound("Korvane.Test", infected("b.exe"));
  const std::string trashed = detections.list().at(0).filePath;
  // The path differs from the one first reported, so the repeat has to be recognised by where the
  // row's file is now.
  detections.infectionFound("Korvane.Test", trashed);  // the home folder is watched, the Trash in it
  EXPECT_EQ(detections.list().size(), 1u);
  EXPECT_EQ(notifications.posted().size(), 1u);

  const std::string other = infected("c.exe");  // a listed file found again where it was found
  detections.infectionFound("Korvane.Test", other);
  core.prefs[core::keys::kSentryTrashFiles] = false;
  // This file is never written: listing and announcing a find do not depend on the file being
  // there. The count of 3 is one each for b.exe, c.exe and d.exe, with both repeats silent.
  detections.infectionFound("Korvane.Test", temp / "watched/d.exe");
  detections.infectionFound("Korvane.Test", temp / "watched/d.exe");
  EXPECT_EQ(notifications.posted().size(), 3u) << "each find said once";
}

// Moving a mail store would take all the mail in it along with one infected message, so the
// preference is passed over for it. The find arrives unprompted, so no question may come up
// either.
TEST_F(Detections, AFileOfAMailStoreIsOnlyListedAndNobodyIsAsked) {
  core.prefs[core::keys::kSentryQuarantineFiles] = true;
  test::makeFolder(temp / "watched/Mail");
  const std::string path = infected("Mail/inbox.mbox");
  detections.infectionFound("Korvane.Test", path);
  EXPECT_EQ(detections.list().at(0).status, "");
  EXPECT_TRUE(exists(path));
  EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(Detections, AQuarantineThatFailsAtDetectionBeepsAndKeepsTheRow) {
  core.prefs[core::keys::kSentryQuarantineFiles] = true;
  // Only the core's folder changes; the preference still names the good one. The move fails on a
  // folder that does not exist, and the find must nevertheless be listed and announced, with the
  // file left where it was.
  core.quarantine = temp / "no such folder";
  const std::string path = infected("c.exe");
  detections.infectionFound("Korvane.Test", path);
  EXPECT_EQ(detections.list().at(0).status, "");
  EXPECT_EQ(feedback.beeps, 1);
  EXPECT_TRUE(exists(path));
  EXPECT_EQ(notifications.posted().size(), 1u);
}

TEST_F(Detections, SelectionFactsFeedTheRules) {
  detections.infectionFound("N", infected("one"));
  detections.infectionFound("N", infected("two"));
  EXPECT_TRUE(detections.selectionFacts().listHasRows);
  EXPECT_FALSE(detections.selectionFacts().rowSelected);

  window.selected = {1};
  detections.deleteFile();  // to the Trash: no longer "in place", and in the Trash
  // Deleting cleared the selection, so the row has to be selected again before its facts are read.
  window.selected = {1};
  SelectionFacts facts = detections.selectionFacts();
  EXPECT_TRUE(facts.rowSelected);
  EXPECT_TRUE(facts.quarantineFolderSet);
  EXPECT_FALSE(facts.anySelectedInPlace);
  EXPECT_FALSE(facts.anySelectedNotInTrash);
  EXPECT_TRUE(facts.anySelectedCanPutBack);

  // One matching row is enough for each of these facts: row 0 is still in its place and outside
  // the Trash, which outweighs the trashed row 1, and 7 has to be skipped without reading past the
  // list.
  window.selected = {0, 1, 7};  // a row past the end counts for nothing
  facts = detections.selectionFacts();
  EXPECT_TRUE(facts.anySelectedInPlace);
  EXPECT_TRUE(facts.anySelectedNotInTrash);

  core.prefs.erase(core::keys::kQuarantineFolder);
  EXPECT_FALSE(detections.selectionFacts().quarantineFolderSet);
}

TEST_F(Detections, DeleteSkipsRowsAlreadyInTheTrashAndClearsTheSelection) {
  detections.infectionFound("N", infected("d.exe"));
  window.selected = {0};
  detections.deleteFile();
  const std::string trashed = detections.list().at(0).filePath;
  window.selected = {0};
  // The second delete meets a row that is already in the Trash. Moving it again would give it a
  // new name there, so its path must stay the same.
  detections.deleteFile();
  EXPECT_EQ(detections.list().at(0).filePath, trashed);
  EXPECT_EQ(feedback.beeps, 0) << "passed over, not failed";
  EXPECT_TRUE(window.selected.empty());
}

TEST_F(Detections, PutBackOntoAnOccupiedPathBeepsAndChangesNothing) {
  const std::string path = infected("e.exe");
  detections.infectionFound("N", path);
  window.selected = {0};
  detections.quarantineFile();
  // A new file takes the old path while the infected one is in quarantine. Putting back must not
  // overwrite it, so the move is refused with a beep and the row stays quarantined.
  test::writeFile(path, "someone else's file");
  window.selected = {0};
  detections.putBack();
  EXPECT_EQ(feedback.beeps, 1);
  EXPECT_EQ(detections.list().at(0).status, "Quarantined");
  EXPECT_EQ(test::readFile(path), "someone else's file");
}

TEST_F(Detections, ClearingTheListRestoresThePlainImageAndHidesThePath) {
  detections.infectionFound("N", infected("f.exe"));
  detections.infectionFound("N", infected("g.exe"));
  window.selected = {1};
  detections.showInfectedPath();
  ASSERT_TRUE(window.floating);
  EXPECT_EQ(window.floating->second, temp / "watched/g.exe");

  // Row 1 is the one whose path is floating, so removing it has to take the path off the screen as
  // well. The alert image stays while single rows go and is cleared only with the whole list.
  detections.removeSelectedFromInfectedList();
  EXPECT_EQ(detections.list().size(), 1u);
  EXPECT_FALSE(window.floating);
  EXPECT_TRUE(status.alert) << "removing single rows keeps the alert";

  detections.clearInfectedList();
  EXPECT_TRUE(detections.list().empty());
  EXPECT_FALSE(status.alert);
}

TEST_F(Detections, CopyPutsTheHeaderAndTheSelectedRowsOnTheClipboard) {
  detections.copy();
  EXPECT_EQ(feedback.beeps, 1) << "nothing selected";
  const std::string first = infected("h.exe");
  const std::string second = infected("i.exe");
  detections.infectionFound("One", first);
  detections.infectionFound("Two", second);
  // Chosen in reverse to show that the copied rows follow the selection and not the list. The name
  // column carries the full path, and an empty status still gets its tab, so each line has the
  // same three columns.
  window.selected = {1, 0};
  detections.copy();
  EXPECT_EQ(window.clipboard, "File Name\tInfection\tStatus\n" + second + "\tTwo\t\n" + first + "\tOne\t\n");
}

TEST_F(Detections, RevealAndLogsGoToTheDesktop) {
  const std::string path = infected("j.exe");
  detections.infectionFound("N", path);
  window.selected = {0};
  detections.revealInFinder();
  EXPECT_EQ(workspace.revealed, std::vector<std::string>{path});

  core.scanLog = temp / "state/KorvaneSentry-scan.log";
  // Derived from the folder of the core's scan log, with a file name of its own.
  EXPECT_EQ(detections.korvaneScanLogPath(), temp / "state/korvane-scan.log");
  detections.openScanLog();  // missing: a beep, nothing opened
  EXPECT_EQ(feedback.beeps, 1);
  EXPECT_TRUE(workspace.opened.empty());
  test::makeFolder(temp / "state");
  test::writeFile(core.scanLog, "log");
  // The opener looks at a log for at most a quarter of a second; a loaded machine may take longer.
  for (int attempt = 0; attempt < 40 && workspace.opened.empty(); ++attempt) {
    // The first try goes without a pause, and 39 pauses of 50 ms allow about two seconds in all.
    // The loop ends at the first success, so the log is opened once however many tries it took;
    // the beeps are not counted again, since a try that failed may add one.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    detections.openScanLog();
  }
  EXPECT_EQ(workspace.opened, std::vector<std::string>{core.scanLog});
}

TEST_F(Detections, WithoutADesktopNotifierTheCoreAnnouncesIt) {
  // With no notifier the same message goes through the core, without the title. No view is set
  // either, so a find must not need one.
  SentryDetections plain({core, status, alerts, workspace, feedback, nullptr});
  plain.infectionFound("N", infected("k.exe"));
  EXPECT_EQ(core.notifications, std::vector<std::string>{"k.exe infected with N"});
}

namespace {

// The program's own detections, whose moves run on a worker of the loop.
struct DetectionsOnALoop : Detections {
  EventLoop loop;
  // Declared after the loop so that it is destroyed first, while the loop its moves report to
  // still exists. It shares the doubles with the fixture's own detections but keeps a list of its
  // own.
  SentryDetections onLoop{{core, status, alerts, workspace, feedback, &notifications, &loop}};
};

TEST_F(DetectionsOnALoop, AQuarantineAtDetectionRunsOnTheWorkerAndTheRowIsBusyMeanwhile) {
  core.prefs[core::keys::kSentryQuarantineFiles] = true;
  onLoop.setView(&window);
  const std::string first = infected("a.exe");
  const std::string second = infected("b.exe");
  onLoop.infectionFound("Korvane.Test", first);
  onLoop.infectionFound("Korvane.Test", second);

  // Listed and announced at once; the rows change when their moves end.
  ASSERT_EQ(onLoop.list().size(), 2u);
  EXPECT_EQ(onLoop.list().at(0).status, "");
  EXPECT_EQ(notifications.posted().size(), 2u);
  // The loop has not run since the finds, so the first move cannot have reported its end. The row
  // counts as selected but not as in place, which keeps actions on files away from it until the
  // move is over.
  window.selected = {0};
  const SelectionFacts busy = onLoop.selectionFacts();
  EXPECT_TRUE(busy.rowSelected);
  EXPECT_FALSE(busy.anySelectedInPlace);
  onLoop.quarantineFile();  // skipped: already on its way

  // The rows are changed on the loop, so it has to run until both moves are reported; only then do
  // status and path agree with the disk.
  ASSERT_TRUE(loop.runUntil([&] { return !onLoop.actions().movesPending(); }, std::chrono::seconds(30)));
  EXPECT_EQ(onLoop.list().at(0).status, "Quarantined");
  EXPECT_EQ(onLoop.list().at(0).filePath, temp / "Quarantine/a.exe");
  EXPECT_EQ(onLoop.list().at(1).filePath, temp / "Quarantine/b.exe");
  EXPECT_FALSE(exists(first));
  // A second move of a.exe would have found the file gone and beeped, so silence shows that the
  // extra quarantineFile was skipped.
  EXPECT_EQ(feedback.beeps, 0);
}

}  // namespace
