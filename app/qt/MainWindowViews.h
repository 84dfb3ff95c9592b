#pragma once
// The controller's views on the main window's widgets: status line, console,
// progress bar, command states, the source table and the sheets.
#include <QPointer>

#include <functional>

#include "app/logic/sources/SourceTableView.h"
#include "app/logic/startup/SheetView.h"
#include "app/logic/views/CommandStates.h"
#include "app/logic/views/Console.h"
#include "app/logic/views/ProgressDisplay.h"
#include "app/logic/views/StatusLine.h"

namespace korvane::app {

class ActionTable;
class MainWindow;
class SourceListModel;

class MainWindowViews final : public StatusLine,
                              public Console,
                              public ProgressDisplay,
                              public CommandStates,
                              public SourceTableView,
                              public SheetView {
 public:
  MainWindowViews(MainWindow& window, ActionTable& actions);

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

 private:
  MainWindow& window_;
  ActionTable& actions_;
  QPointer<SourceListModel> model_;
};

}  // namespace korvane::app
