#pragma once
// The QActions of the command table: one per row, in the menus and on the
// toolbar the row names, each with an object name and an accessible name.
#include <QObject>

#include <functional>
#include <map>

#include "app/logic/commands/CommandTable.h"

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;

namespace korvane::app {

class ActionTable final : public QObject {
  Q_OBJECT
 public:
  // Builds the menus of window's menu bar and fills toolbar.
  ActionTable(QMainWindow& window, QToolBar& toolbar);

  QAction* action(Command command) const { return actions_.at(command); }
  // Asked whenever a menu is about to show and after every change of state.
  void setContextSource(std::function<CommandContext()> source) { context_ = std::move(source); }
  void revalidate();

 signals:
  void commandChosen(korvane::app::Command command);
  void menuAboutToShow(korvane::app::Menu menu);

 private:
  QMenu* menuFor(Menu menu);

  std::map<Command, QAction*> actions_;
  std::map<Menu, QMenu*> menus_;
  std::map<QAction*, bool> toolbarOnly_;
  std::function<CommandContext()> context_;
  QMainWindow& window_;
  QToolBar& toolbar_;
};

}  // namespace korvane::app
