#pragma once
// The main window's toolbar: its items in the user's order, each with an icon
// (the icon theme's, else the shipped one) and a label, an object name (the
// item's identifier) and an accessible name; spaces and separators between
// them. Its context menu offers "Customize Toolbar…".
#include <QIcon>
#include <QObject>

#include <map>
#include <vector>

#include "app/logic/commands/ToolbarItems.h"

class QAction;
class QToolBar;

namespace korvane::app {

class MainToolbar final : public QObject {
  Q_OBJECT
 public:
  explicit MainToolbar(QToolBar& bar);

  // Rebuilds the toolbar with these items, in this order.
  void setItems(const std::vector<ToolbarItem>& items);
  const std::vector<ToolbarItem>& items() const { return items_; }
  // The action of an item shown now; nullptr when it is not on the toolbar.
  QAction* action(ToolbarItem item) const;
  QToolBar& bar() const { return bar_; }

  void revalidate(const CommandContext& context);
  // Every item enabled: what a failed validation leaves.
  void enableAll();

  // The icon an item shows: the theme's icon, else the one shipped with the program.
  static QIcon iconFor(const char* themeIcon, const char* image);

 signals:
  void commandChosen(korvane::app::ToolbarItem item, korvane::app::Command command);
  void customizeRequested();

 private:
  void applyLook(QAction* action, const ToolbarItemLook& look);

  QToolBar& bar_;
  std::vector<ToolbarItem> items_;
  std::map<ToolbarItem, QAction*> actions_;
};

}  // namespace korvane::app
