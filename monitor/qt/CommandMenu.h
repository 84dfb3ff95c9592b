#pragma once
// A QMenu filled from one of the monitor's menu tables: each item is named
// (object name and text, which screen readers read), carries its shortcut,
// and runs its command; refresh() enables each item by the command's rule.
// Submenu entries are made by the caller through makeSubmenu.
#include <QObject>

#include <functional>
#include <utility>
#include <vector>

#include "monitor/logic/status/SentryMenus.h"

class QAction;
class QMenu;

namespace korvane::monitor {

struct CommandHandler {
  std::function<void(SentryCommand)> perform;
  std::function<bool(SentryCommand)> enabled;
};

class CommandMenu final : public QObject {
  Q_OBJECT
 public:
  using SubmenuMaker = std::function<QMenu*(const MenuEntry& entry, QMenu& parent)>;

  CommandMenu(QMenu& menu, const std::vector<MenuEntry>& entries, CommandHandler handler,
              const SubmenuMaker& makeSubmenu = {});

  void refresh();
  QAction* action(SentryCommand command) const;

 private:
  QMenu& menu_;
  CommandHandler handler_;
  std::vector<std::pair<QAction*, SentryCommand>> actions_;
};

// The text of a string-table key for the screen.
QString localizedText(const char* key);

}  // namespace korvane::monitor
