#include "app/qt/ActionTable.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QStyle>
#include <QToolButton>

#include "app/qt/QtText.h"

namespace korvane::app {
namespace {

QList<QKeySequence> keysFor(Shortcut shortcut) {
  switch (shortcut) {
    case Shortcut::Open: return QKeySequence::keyBindings(QKeySequence::Open);
    case Shortcut::Delete: return QKeySequence::keyBindings(QKeySequence::Delete);
    case Shortcut::Quit: return QKeySequence::keyBindings(QKeySequence::Quit);
    case Shortcut::Refresh: return QKeySequence::keyBindings(QKeySequence::Refresh);
    case Shortcut::Cancel: return {QKeySequence(Qt::CTRL | Qt::Key_Period)};
    case Shortcut::None: break;
  }
  return {};
}

// Shown where the icon theme has none (a bare window manager, a minimal system).
QIcon iconFor(const CommandRow& row, QStyle* style) {
  QStyle::StandardPixmap fallback = QStyle::SP_CustomBase;
  switch (row.command) {
    case Command::StartScan: fallback = QStyle::SP_MediaPlay; break;
    case Command::Stop: fallback = QStyle::SP_BrowserStop; break;
    case Command::UpdateDefs: fallback = QStyle::SP_BrowserReload; break;
    case Command::OpenScanLog: fallback = QStyle::SP_FileDialogDetailedView; break;
    case Command::OpenUpdateLog: fallback = QStyle::SP_FileDialogInfoView; break;
    case Command::Quit: fallback = QStyle::SP_DialogCloseButton; break;
    default: break;
  }
  const QIcon fallbackIcon = fallback == QStyle::SP_CustomBase ? QIcon() : style->standardIcon(fallback);
  return QIcon::fromTheme(QString::fromLatin1(row.iconName), fallbackIcon);
}

}  // namespace

ActionTable::ActionTable(QMainWindow& window, QToolBar& toolbar)
    : QObject(&window), window_(window), toolbar_(toolbar) {
  for (const CommandRow& row : commandTable()) {
    auto* action = new QAction(iconFor(row, window.style()), qtText(row.labelKey), &window);
    action->setObjectName(QString::fromLatin1(row.objectName));
    if (row.toolTipKey) action->setToolTip(qtText(row.toolTipKey));
    action->setShortcuts(keysFor(row.shortcut));
    if (row.command == Command::RemoveSource) action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    const Command command = row.command;
    connect(action, &QAction::triggered, this, [this, command] { emit commandChosen(command); });
    menuFor(row.menu)->addAction(action);
    if (row.onToolbar) toolbar.addAction(action);
    actions_[row.command] = action;
  }
  // The overflow button that appears when the window is narrow.
  if (auto* more = toolbar.findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
    more->setAccessibleName(qtText("TOOLBAR_MORE"));
  }
  // Toolbar buttons carry the label as their accessible name too.
  for (QAction* action : toolbar.actions()) {
    if (QWidget* button = toolbar.widgetForAction(action)) {
      button->setAccessibleName(action->text());
      button->setObjectName(action->objectName() + QStringLiteral(" Button"));
    }
  }
}

QMenu* ActionTable::menuFor(Menu menu) {
  if (auto found = menus_.find(menu); found != menus_.end()) return found->second;
  const char* key = menu == Menu::File ? "MENU_FILE" : menu == Menu::Scan ? "MENU_SCAN" : "MENU_WINDOW";
  QMenu* created = window_.menuBar()->addMenu(qtText(key));
  created->setObjectName(QString::fromLatin1(key));
  connect(created, &QMenu::aboutToShow, this, [this, created, menu] {
    emit menuAboutToShow(menu);
    if (!context_) return;
    const CommandContext context = context_();
    for (QAction* action : created->actions()) {
      for (const auto& [command, own] : actions_) {
        if (own == action) action->setEnabled(isEnabled(command, context, true));
      }
    }
  });
  connect(created, &QMenu::aboutToHide, this, &ActionTable::revalidate);
  menus_[menu] = created;
  return created;
}

void ActionTable::revalidate() {
  if (!context_) return;
  const CommandContext context = context_();
  for (const auto& [command, action] : actions_) {
    // One action serves menu and toolbar: outside an open menu it follows the toolbar's rule,
    // and menu-only commands follow the menu's.
    const bool inMenu = !rowOf(command).onToolbar;
    action->setEnabled(isEnabled(command, context, inMenu));
  }
}

}  // namespace korvane::app
