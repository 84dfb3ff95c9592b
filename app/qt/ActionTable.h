#pragma once
// The QActions of the command table: one per menu item, in the menu-bar menu
// its row names, each with an object name and an accessible name; the context
// menus of the two lists; and Copy and Select All for whatever list or console
// has the focus. Items are validated when a menu is about to show and after
// every change of state.
#include <QObject>

#include <functional>
#include <map>
#include <optional>

#include "app/logic/commands/CommandTable.h"

class QAction;
class QMainWindow;
class QMenu;
class QWidget;

namespace korvane::app {

class MainToolbar;

class ActionTable final : public QObject {
  Q_OBJECT
 public:
  // What Copy puts on the clipboard for a list: none beeps (nothing selected).
  using CopyText = std::function<std::optional<QString>()>;

  // Builds the menus of window's menu bar.
  explicit ActionTable(QMainWindow& window);

  // The item of a command; the monitor's start and stop share one item.
  QAction* action(Command command) const;
  // The command an item issues now (the monitor's item changes with the monitor).
  Command currentCommand(QAction* action) const;
  QMenu* menu(Menu menu) const { return menus_.at(menu); }

  void setContextSource(std::function<CommandContext()> source) { context_ = std::move(source); }
  // The toolbar is validated together with the menus, by its own rules.
  void setToolbar(MainToolbar* toolbar) { toolbar_ = toolbar; }
  // The list's Copy; without one a list copies nothing and beeps.
  void setCopyText(QWidget* list, CopyText text);
  // The command's shortcut works only while the focus is within widget (Delete in the source list).
  void bindShortcutTo(Command command, QWidget* widget);
  // The context menu of a list, built from its rows.
  QMenu* contextMenu(std::span<const Command> commands, QWidget* parent);
  void revalidate();
  // What the focused list or console offers to Copy and Select All.
  void addFocusState(CommandContext& context) const;

  // Copy and Select All on the focused list or console.
  void copyFromFocus();
  void selectAllInFocus();

 signals:
  void commandChosen(korvane::app::Command command);
  void menuAboutToShow(korvane::app::Menu menu);

 private:
  QMenu* menuFor(Menu menu);
  QWidget* focusTarget() const;
  CommandContext gatherContext(bool& failed) const;

  std::map<Command, QAction*> actions_;
  std::map<QAction*, Command> current_;
  std::map<Menu, QMenu*> menus_;
  std::map<QWidget*, CopyText> copyTexts_;
  std::function<CommandContext()> context_;
  MainToolbar* toolbar_ = nullptr;  // a child of the window, as this table is
  QMainWindow& window_;
};

}  // namespace korvane::app
