/*
 * Builds one QAction for each row of the command table and shares it between the menu bar, context
 * menus and bound widgets. current_ maps each action to the command it stands for now, actions_
 * maps a command back to its action. Showing a menu calls revalidate(), which gathers one context
 * and from it sets the toolbar and each action's command, title and enabled state. Triggering an
 * action emits commandChosen(), except for Copy and Select All, which act here on the text or list
 * that has the focus.
 */
#include "app/qt/ActionTable.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>

#include <exception>

#include "app/qt/MainToolbar.h"
#include "app/qt/QtText.h"
#include "platform/base/SystemLog.h"

namespace korvane::app {
namespace {

QList<QKeySequence> keysFor(Shortcut shortcut) {
  const auto standard = [](QKeySequence::StandardKey key, QKeySequence fallback) {
    // Qt may have no binding for a standard key on the running platform, Preferences being a
    // common case; the fallback then keeps the command reachable by keyboard.
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    return keys.isEmpty() ? QList<QKeySequence>{fallback} : keys;
  };
  switch (shortcut) {
    case Shortcut::Open: return standard(QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O));
    case Shortcut::Delete: return standard(QKeySequence::Delete, QKeySequence(Qt::Key_Delete));
    case Shortcut::Quit: return standard(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q));
    case Shortcut::Refresh: return standard(QKeySequence::Refresh, QKeySequence(Qt::Key_F5));
    case Shortcut::Copy: return standard(QKeySequence::Copy, QKeySequence(Qt::CTRL | Qt::Key_C));
    case Shortcut::SelectAll: return standard(QKeySequence::SelectAll, QKeySequence(Qt::CTRL | Qt::Key_A));
    case Shortcut::Preferences: return standard(QKeySequence::Preferences, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    case Shortcut::HelpContents: return standard(QKeySequence::HelpContents, QKeySequence(Qt::Key_F1));
    case Shortcut::Cancel: return {QKeySequence(Qt::CTRL | Qt::Key_Period)};
    case Shortcut::StartScan: return {QKeySequence(Qt::CTRL | Qt::Key_Return)};
    case Shortcut::None: break;
  }
  return {};
}

const char* titleKeyOf(Menu menu) {
  switch (menu) {
    case Menu::File: return "MENU_FILE";
    case Menu::Edit: return "MENU_EDIT";
    case Menu::Scan: return "MENU_SCAN";
    case Menu::Window: return "MENU_WINDOW";
    case Menu::Help: return "MENU_HELP_TITLE";
  }
  return "";
}

}  // namespace

ActionTable::ActionTable(QMainWindow& window) : QObject(&window), window_(window) {
  // The menus are made first: this order is their order in the menu bar, and the rows below look
  // them up with at(), which throws for a missing one.
  for (Menu menu : {Menu::File, Menu::Edit, Menu::Scan, Menu::Window, Menu::Help}) menuFor(menu);
  for (const CommandRow& row : commandTable()) {
    if (row.command == Command::StopSentry) continue;  // the monitor's item turns into it
    auto* action = new QAction(qtText(row.titleKey), &window);
    if (row.iconName) action->setIcon(QIcon::fromTheme(QString::fromLatin1(row.iconName)));
    action->setObjectName(QString::fromLatin1(row.objectName));
    action->setShortcuts(keysFor(row.shortcut));
    // Delete means something only where it is bound (bindShortcutTo).
    if (row.shortcut == Shortcut::Delete) action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Just the starting value, as revalidate() may replace it. The handler below therefore looks
    // the command up when triggered instead of capturing it here.
    current_[action] = row.command;
    connect(action, &QAction::triggered, this, [this, action] {
      const Command command = current_.at(action);
      if (command == Command::Copy) {
        copyFromFocus();
      } else if (command == Command::SelectAll) {
        selectAllInFocus();
      } else {
        emit commandChosen(command);
      }
    });
    if (row.inMenuBar) {
      QMenu* into = menus_.at(row.menu);
      // No separator is put at the top of a menu, even when its first row asks for one.
      if (row.separatorBefore && !into->isEmpty()) into->addSeparator();
      into->addAction(action);
    } else {
      window.addAction(action);  // its shortcut still works
    }
    actions_[row.command] = action;
  }
  // Both commands lead to the one action, so callers can look up either, whichever the item
  // currently shows.
  actions_[Command::StopSentry] = actions_.at(Command::OpenSentry);
}

// at() throws for a command that has no action.
QAction* ActionTable::action(Command command) const { return actions_.at(command); }

Command ActionTable::currentCommand(QAction* action) const { return current_.at(action); }

QMenu* ActionTable::menuFor(Menu menu) {
  // Each menu is made once; later calls return the same one.
  if (auto found = menus_.find(menu); found != menus_.end()) return found->second;
  const char* key = titleKeyOf(menu);
  QMenu* created = window_.menuBar()->addMenu(qtText(key));
  created->setObjectName(QString::fromLatin1(key));
  // The signal goes out before validation, so whatever a receiver changes in response is already
  // in place when the items are validated.
  connect(created, &QMenu::aboutToShow, this, [this, menu] {
    emit menuAboutToShow(menu);
    revalidate();
  });
  menus_[menu] = created;
  return created;
}

void ActionTable::setCopyText(QWidget* list, CopyText text) {
  copyTexts_[list] = std::move(text);
  // The entry goes with its widget, so no dead pointer stays behind as a key that a new widget at
  // the same address could match. The pointer is used only as a key here, since the widget is
  // already being destroyed.
  connect(list, &QObject::destroyed, this, [this, list] { copyTexts_.erase(list); });
}

void ActionTable::bindShortcutTo(Command command, QWidget* widget) {
  QAction* bound = actions_.at(command);
  // The context belongs to the action, not to this widget: from now on its shortcut works only
  // while the focus is in a widget the action was added to, or in a child of one.
  bound->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  widget->addAction(bound);
}

// The entries are the menu bar's own actions, so title, state and handling are the same in both
// places. The parent owns the menu.
QMenu* ActionTable::contextMenu(std::span<const Command> commands, QWidget* parent) {
  auto* menu = new QMenu(parent);
  for (Command command : commands) {
    if (command == kContextSeparator)
      menu->addSeparator();
    else
      menu->addAction(actions_.at(command));
  }
  connect(menu, &QMenu::aboutToShow, this, &ActionTable::revalidate);
  return menu;
}

QWidget* ActionTable::focusTarget() const {
  // The focus may lie in a child of a list, such as a cell's editor, so the search climbs the
  // parents to the nearest text or list. It gives null when it reaches the main window or runs out
  // of parents.
  for (QWidget* widget = QApplication::focusWidget(); widget != nullptr; widget = widget->parentWidget()) {
    if (qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QAbstractItemView*>(widget)) return widget;
    if (widget == &window_) break;
  }
  return nullptr;
}

// With neither a text nor a list in focus, both fields keep the values the context came with.
void ActionTable::addFocusState(CommandContext& context) const {
  QWidget* target = focusTarget();
  if (auto* text = qobject_cast<QPlainTextEdit*>(target)) {
    context.focusHasSelection = text->textCursor().hasSelection();
    context.focusHasItems = !text->document()->isEmpty();
  } else if (auto* list = qobject_cast<QAbstractItemView*>(target)) {
    context.focusHasSelection = list->selectionModel() && list->selectionModel()->hasSelection();
    context.focusHasItems = list->model() && list->model()->rowCount() > 0;
  }
}

void ActionTable::copyFromFocus() {
  QWidget* target = focusTarget();
  // A text view copies its own selection. Without one it is looked up like a list, and so beeps
  // unless a copy text was set for it.
  if (auto* text = qobject_cast<QPlainTextEdit*>(target); text && text->textCursor().hasSelection()) {
    text->copy();
    return;
  }
  const auto provider = copyTexts_.find(target);
  // A missing provider and a provider that returns nothing are treated alike: a beep, with the
  // clipboard left as it was. An empty string is a real answer and is put on the clipboard.
  const std::optional<QString> copied = provider == copyTexts_.end() ? std::nullopt : provider->second();
  if (!copied) {
    QApplication::beep();
    return;
  }
  QApplication::clipboard()->setText(*copied);
}

void ActionTable::selectAllInFocus() {
  QWidget* target = focusTarget();
  if (auto* text = qobject_cast<QPlainTextEdit*>(target)) text->selectAll();
  if (auto* list = qobject_cast<QAbstractItemView*>(target)) list->selectAll();
}

// failed tells an empty context after an error from a real one; revalidate() must test it before
// using the result.
CommandContext ActionTable::gatherContext(bool& failed) const {
  failed = false;
  try {
    CommandContext context = context_ ? context_() : CommandContext{};
    addFocusState(context);
    return context;
  } catch (const std::exception& error) {
    // As for a failed validation: said, three beeps, and every item stays usable.
    systemlog::write(std::string("validating the menus failed: ") + error.what());
    for (int beep = 0; beep < 3; ++beep) QApplication::beep();
    failed = true;
    return {};
  }
}

void ActionTable::revalidate() {
  bool failed = false;
  // Gathered once for both the toolbar and the menus, so the two are judged by the same state.
  const CommandContext context = gatherContext(failed);
  if (toolbar_) {
    if (failed)
      toolbar_->enableAll();
    else
      toolbar_->revalidate(context);
  }
  // Taken by reference because the loop writes the command back into the map. Only values change,
  // not keys, so the iteration stays valid.
  for (auto& [action, command] : current_) {
    if (failed) {
      // After a failure the item keeps its last command and title, and only becomes enabled.
      action->setEnabled(true);
      continue;
    }
    const MenuItemState state = validateMenuItem(command, context);
    // This is how an item changes its meaning: the shared monitor item can go from OpenSentry to
    // StopSentry here, and the next trigger sends the new command.
    command = state.command;
    action->setEnabled(state.enabled);
    action->setText(qtText(state.titleKey));
  }
}

}  // namespace korvane::app
