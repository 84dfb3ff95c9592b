/*
 * Fills a menu once from a table and keeps each action beside its command, so that later calls can
 * find it or set its enabled state without rebuilding anything. The enabled states are worked out
 * again each time the menu is about to show.
 */
#include "monitor/qt/CommandMenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include "platform/base/StringTable.h"

namespace korvane::monitor {

QString localizedText(const char* key) { return QString::fromStdString(strings::text(key)); }

CommandMenu::CommandMenu(QMenu& menu, const std::vector<MenuEntry>& entries, CommandHandler handler,
                         const SubmenuMaker& makeSubmenu)
    : QObject(&menu), menu_(menu), handler_(std::move(handler)) {
  for (const MenuEntry& entry : entries) {
    QAction* action = nullptr;
    switch (entry.kind) {
      // continue goes on to the next entry: a separator has no action to name or pair.
      case MenuEntry::Kind::Separator: menu_.addSeparator(); continue;
      case MenuEntry::Kind::Item: action = menu_.addAction(localizedText(entry.titleKey)); break;
      case MenuEntry::Kind::FoldersSubmenu:
      case MenuEntry::Kind::ActionSubmenu: {
        QMenu* submenu = makeSubmenu ? makeSubmenu(entry, menu_) : nullptr;
        // Without a maker, or when it returns null, the entry is left out of the menu.
        if (submenu == nullptr) continue;
        submenu->setTitle(localizedText(entry.titleKey));
        submenu->setAccessibleName(localizedText(entry.titleKey));
        menu_.addMenu(submenu);
        action = submenu->menuAction();
        break;
      }
    }
    action->setObjectName(QString::fromLatin1(entry.objectName));
    // Menus exported over D-Bus show the text; the tool tip says the same for those that show one.
    action->setToolTip(action->text());
    if (*entry.shortcut != '\0') {
      action->setShortcut(QKeySequence(QString::fromLatin1(entry.shortcut)));
      action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    const SentryCommand command = entry.command;
    // A submenu's own action performs nothing, but it is paired below too, so its command's rule
    // can disable it.
    if (entry.kind == MenuEntry::Kind::Item) {
      connect(action, &QAction::triggered, this, [this, command] {
        if (handler_.perform) handler_.perform(command);
      });
    }
    actions_.emplace_back(action, command);
  }
  connect(&menu_, &QMenu::aboutToShow, this, &CommandMenu::refresh);
  // Sets the states before the first showing as well, since a shortcut can trigger an enabled
  // action while the menu is closed.
  refresh();
}

void CommandMenu::refresh() {
  // Without an enabled rule, every action is enabled.
  for (const auto& [action, command] : actions_) action->setEnabled(!handler_.enabled || handler_.enabled(command));
}

QAction* CommandMenu::action(SentryCommand command) const {
  // If two entries share a command, the first in table order is returned.
  for (const auto& [action, which] : actions_) {
    if (which == command) return action;
  }
  return nullptr;
}

}  // namespace korvane::monitor
