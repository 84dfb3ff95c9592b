/*
 * Stands in for the window and the desktop while the controller runs under test: calls that would
 * draw, open or beep become counters, last values and lists that the test reads afterwards. Sheets
 * are answered late: beginSheet() keeps the callback, and the flow behind it waits until the test
 * calls answer(), whereas openFile(), openUrl() and post() call back before they return. Nothing
 * takes a lock, so the controller and the test have to use these objects from one thread.
 */
#pragma once
// The controller's views for tests: they record what the controller showed,
// and sheets wait until the test answers them.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/logic/AppLifecycle.h"
#include "app/logic/commands/WindowCommands.h"
#include "app/logic/infected/InfectedTableView.h"
#include "app/logic/sources/SourceTableView.h"
#include "app/logic/startup/SheetView.h"
#include "app/logic/views/CommandStates.h"
#include "app/logic/views/Console.h"
#include "app/logic/views/ProgressDisplay.h"
#include "app/logic/views/StatusLine.h"
#include "desktop/ports/DistributedNotifications.h"
#include "desktop/ports/SystemFeedback.h"
#include "desktop/ports/Workspace.h"

namespace korvane::test {

// Status lines, progress and sheets keep their whole history; selectedRows, removeEnabled and
// clipboard hold just the latest call.
class ScriptedViews final : public app::StatusLine,
                            public app::Console,
                            public app::ProgressDisplay,
                            public app::CommandStates,
                            public app::SourceTableView,
                            public app::SheetView,
                            public app::WindowCommands,
                            public app::InfectedTableView {
 public:
  void setStatus(const std::string& text) override { statusLines.push_back(text); }
  void appendToConsole(const std::string& text) override { console += text; }
  void clearConsole() override {
    console.clear();
    ++consoleClears;
  }
  void setProgress(const app::ProgressState& state) override { progress.push_back(state); }
  void restoreApplicationIcon() override { ++iconRestores; }
  void revalidateCommands() override { ++revalidations; }
  void reloadSourceTable() override { ++sourceReloads; }
  void selectSourceRows(const std::vector<std::size_t>& rows) override { selectedRows = rows; }
  void setRemoveButtonEnabled(bool enabled) override { removeEnabled = enabled; }
  // Both containers grow by one here, and shownSheet() relies on that: sheets is the history,
  // while answers holds one callback per open sheet.
  void beginSheet(const app::Sheet& sheet, Answer answer) override {
    sheets.push_back(sheet);
    answers.push_back(std::move(answer));
  }

  int quarantineWindows = 0;
  void showAddPanel() override { ++addPanels; }
  void showFloatingPath(PathList, std::size_t row, const std::string& path) override {
    floatingPath = path;
    floatingPathRow = row;
  }
  // floatingPathRow is left as it was, so it means something only while floatingPath is set.
  void hideFloatingPath() override { floatingPath.reset(); }
  void showQuarantine() override { ++quarantineWindows; }
  void clearInfectedSelection() override { ++infectedSelectionClears; }
  void putOnClipboard(const std::string& text) override { clipboard = text; }

  // The tag of the sheet on screen ("" when none).
  std::string shownSheet() const {
    // The oldest unanswered sheet is the one on screen. With 3 sheets begun and 2 callbacks
    // waiting, 3 - 2 = 1, so sheets[1] is shown and sheets[2] waits behind it. With no callbacks
    // the index would be sheets.size(), one past the end, hence the check first.
    return answers.empty() ? std::string() : sheets[sheets.size() - answers.size()].tag;
  }
  std::vector<std::string> sheetTags() const;
  // Answers the sheet on screen with result.
  void answer(int result);
  std::string status() const { return statusLines.empty() ? std::string() : statusLines.back(); }

  std::vector<std::string> statusLines;
  std::string console;
  int consoleClears = 0;
  std::vector<app::ProgressState> progress;
  int iconRestores = 0;
  int revalidations = 0;
  int sourceReloads = 0;
  std::vector<std::size_t> selectedRows;
  bool removeEnabled = false;
  std::vector<app::Sheet> sheets;
  std::deque<Answer> answers;
  int addPanels = 0;
  int infectedSelectionClears = 0;
  std::optional<std::string> floatingPath;
  std::size_t floatingPathRow = 0;
  std::optional<std::string> clipboard;
};

// The desktop as the controller's tests see it: what was opened, launched, quit.
class ScriptedDesktop final : public app::AppLifecycle, public desktop::Workspace, public desktop::SystemFeedback {
 public:
  void quit() override { ++quits; }
  void relaunch() override { ++relaunches; }
  void openFile(const std::string& path, Done done) override {
    opened.push_back(path);
    // openSucceeds chooses the outcome the caller is told; the path is recorded either way. The
    // callback may be empty, so it is tested before the call.
    if (done) done(openSucceeds, openSucceeds ? "" : "no opener");
  }
  void openUrl(const std::string& url, Done done) override {
    // Shares the list with openFile(), in call order, but succeeds whatever openSucceeds says.
    opened.push_back(url);
    if (done) done(true, "");
  }
  void reveal(const std::vector<std::string>& paths) override { revealed = paths; }
  bool launchSuiteProgram(const std::string& name, const std::vector<std::string>&) override {
    launched.push_back(name);
    return true;
  }
  void beep() override { ++beeps; }
  void requestAttention() override { ++attentionRequests; }
  bool playCompletionSound() override {
    ++completionSounds;
    return false;
  }

  int quits = 0;
  int relaunches = 0;
  int beeps = 0;
  int attentionRequests = 0;
  int completionSounds = 0;
  bool openSucceeds = true;
  std::vector<std::string> opened;
  std::vector<std::string> launched;
  std::vector<std::string> revealed;
};

}  // namespace korvane::test

namespace korvane::test {

// Inter-process notifications within this process: every post reaches the
// observers of its name at once, and is recorded.
class LocalNotifications final : public desktop::DistributedNotifications {
 public:
  // Names must match exactly; the sender is passed on, not filtered. The entry is recorded before
  // delivery, so a post made from an observer lands after it. An observer added during delivery
  // first hears the next post, as the loop runs over a copy.
  bool post(const std::string& name, const std::string& sender) override {
    posts.push_back(name + " " + sender);
    auto observers = observers_;  // an observer may remove them all
    for (const auto& [observed, observer] : observers) {
      if (observed == name) observer(name, sender);
    }
    return true;
  }
  void observe(const std::string& name, Observer observer) override {
    observers_.emplace_back(name, std::move(observer));
  }
  void removeAllObservers() override { observers_.clear(); }
  std::size_t observerCount() const { return observers_.size(); }

  std::vector<std::string> posts;

 private:
  std::vector<std::pair<std::string, Observer>> observers_;
};

}  // namespace korvane::test
