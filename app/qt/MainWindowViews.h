#pragma once
// The controller's views on the main window's widgets: status line, console,
// progress bar, command states, the source table and the sheets.
#include <QPointer>
#include <QTimer>

#include <functional>

#include "app/logic/infected/InfectedTableView.h"
#include "app/logic/sources/SourceTableView.h"
#include "app/logic/startup/SheetView.h"
#include "app/logic/views/CommandStates.h"
#include "app/logic/views/Console.h"
#include "app/logic/views/ProgressDisplay.h"
#include "app/logic/views/StatusLine.h"

namespace korvane::desktop {
class ApplicationIcon;
}

namespace korvane::app {

class ActionTable;
class MainWindow;
class SourceListModel;

class MainWindowViews final : public StatusLine,
                              public Console,
                              public ProgressDisplay,
                              public CommandStates,
                              public SourceTableView,
                              public SheetView,
                              public InfectedTableView {
 public:
  MainWindowViews(MainWindow& window, ActionTable& actions);
  ~MainWindowViews() override;

  // The drawn icon that stands for the application icon; may be missing.
  void setApplicationIcon(desktop::ApplicationIcon* icon) { icon_ = icon; }
  // The infected table, which exists once the controller that owns its list does.
  void setInfectedTable(InfectedTableView* table) { infectedTable_ = table; }
  // Writes out what waits for the console now.
  void flushConsole();

  // The model arrives once the controller that it shows exists.
  void setSourceModel(SourceListModel* model) { model_ = model; }

  void setStatus(const std::string& text) override;
  void appendToConsole(const std::string& text) override;
  void clearConsole() override;
  void setProgress(const ProgressState& state) override;
  void revalidateCommands() override;
  void reloadSourceTable() override;
  void selectSourceRows(const std::vector<std::size_t>& rows) override;
  void setRemoveButtonEnabled(bool enabled) override;
  void beginSheet(const Sheet& sheet, Answer answer) override;
  void restoreApplicationIcon() override;
  void clearInfectedSelection() override;
  void putOnClipboard(const std::string& text) override;

 private:
  MainWindow& window_;
  ActionTable& actions_;
  QPointer<SourceListModel> model_;
  desktop::ApplicationIcon* icon_ = nullptr;
  InfectedTableView* infectedTable_ = nullptr;
  // Text for the console gathers here and is written at most 30 times a
  // second: thousands of lines, one insert each, would hold the window up.
  std::string pendingConsole_;
  QTimer consoleTimer_;
};

}  // namespace korvane::app
