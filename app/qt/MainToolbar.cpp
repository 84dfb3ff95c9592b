/*
 * Fills a QToolBar from a list of items and keeps each action's label, icon and enabled state in
 * step with the command context. setItems() rebuilds the bar and the map from item to action;
 * revalidate() then walks that map. A triggered action is passed on as a signal, with its command
 * or as a request to customize, and nothing is carried out here.
 */
#include "app/qt/MainToolbar.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include "app/qt/QtText.h"
#include "platform/base/Resources.h"

namespace korvane::app {
namespace {

constexpr int kSpaceWidth = 24;

QWidget* spacerFor(ToolbarItem item, QToolBar& bar) {
  auto* spacer = new QWidget(&bar);
  spacer->setObjectName(QString::fromLatin1(rowOf(item).identifier));
  spacer->setAccessibleName(qtText(rowOf(item).paletteLabelKey));
  // A flexible space takes up the spare width and pushes the items after it to the far end; a
  // plain one has a fixed width.
  if (item == ToolbarItem::FlexibleSpace)
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  else
    spacer->setFixedWidth(kSpaceWidth);
  return spacer;
}

}  // namespace

MainToolbar::MainToolbar(QToolBar& bar) : QObject(&bar), bar_(bar) {
  bar.setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar.setContextMenuPolicy(Qt::CustomContextMenu);
  connect(&bar, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(&bar_);
    menu.setObjectName(QStringLiteral("toolbarContextMenu"));
    QAction* customize = menu.addAction(qtText("TOOLBAR_CUSTOMIZE_MENU"));
    customize->setObjectName(QStringLiteral("customizeToolbar"));
    connect(customize, &QAction::triggered, this, &MainToolbar::customizeRequested);
    // exec() returns only when the menu has closed, so the menu can live on the stack.
    menu.exec(bar_.mapToGlobal(at));
  });
}

QIcon MainToolbar::iconFor(const char* themeIcon, const char* image) {
  QIcon shipped;
  if (image) {
    const std::string file = resources::folder() + "/icons/toolbar/" + image + ".svg";
    shipped = QIcon(QString::fromStdString(file));
  }
  // The shipped icon is the fallback used when the theme lacks the named one. Without a theme name
  // it is used directly, and without an image the fallback is an empty icon.
  return themeIcon ? QIcon::fromTheme(QString::fromLatin1(themeIcon), shipped) : shipped;
}

void MainToolbar::applyLook(QAction* action, const ToolbarItemLook& look) {
  const QString label = qtText(look.labelKey);
  if (action->text() != label) action->setText(label);
  // The image name last applied is kept as a property on the action, so the frequent revalidations
  // load an icon only when it changes.
  if (action->property("image").toString() != QLatin1String(look.image)) {
    action->setIcon(iconFor(look.themeIcon, look.image));
    action->setProperty("image", QString::fromLatin1(look.image));
  }
  // The bar makes the button, and only for an action already added to it; until then there is
  // nothing to name.
  if (QWidget* button = bar_.widgetForAction(action)) button->setAccessibleName(label);
}

void MainToolbar::setItems(const std::vector<ToolbarItem>& items) {
  bar_.clear();
  // Deletion waits for the event loop, because a rebuild may be started from a signal of one of
  // these very actions.
  for (auto& [item, action] : actions_) action->deleteLater();
  actions_.clear();
  items_ = items;
  for (ToolbarItem item : items) {
    const ToolbarItemRow& row = rowOf(item);
    QAction* action = nullptr;
    if (item == ToolbarItem::Separator) {
      action = bar_.addSeparator();
    } else if (isSpacer(item)) {
      action = bar_.addWidget(spacerFor(item, bar_));
    } else {
      action = new QAction(&bar_);
      action->setObjectName(QString::fromLatin1(row.identifier));
      if (row.toolTipKey) action->setToolTip(qtText(row.toolTipKey));
      if (row.command) {
        const Command command = *row.command;
        connect(action, &QAction::triggered, this, [this, item, command] { emit commandChosen(item, command); });
      } else {
        connect(action, &QAction::triggered, this, &MainToolbar::customizeRequested);
      }
      bar_.addAction(action);
      // Comes after addAction() so that the button exists and gets its accessible name. The empty
      // context gives a starting look until revalidate() brings the real one.
      applyLook(action, toolbarItemLook(item, CommandContext{}));
      if (QWidget* button = bar_.widgetForAction(action)) {
        button->setObjectName(action->objectName() + QStringLiteral(" Button"));
      }
    }
    action->setObjectName(QString::fromLatin1(row.identifier));
    // Spacers stay out of the map, so revalidate() and enableAll() pass them by and action()
    // returns nullptr for them.
    if (!isSpacer(item)) actions_[item] = action;
  }
  // The overflow button that appears when the window is narrow.
  if (auto* more = bar_.findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
    more->setAccessibleName(qtText("TOOLBAR_MORE"));
  }
}

QAction* MainToolbar::action(ToolbarItem item) const {
  const auto found = actions_.find(item);
  return found == actions_.end() ? nullptr : found->second;
}

void MainToolbar::revalidate(const CommandContext& context) {
  for (auto& [item, action] : actions_) {
    // The same context decides both the state and the look, so an item whose label changes with
    // the program's state stays consistent.
    action->setEnabled(validateToolbarItem(item, context));
    applyLook(action, toolbarItemLook(item, context));
  }
}

void MainToolbar::enableAll() {
  for (auto& [item, action] : actions_) action->setEnabled(true);
}

}  // namespace korvane::app
