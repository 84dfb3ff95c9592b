/*
 * Presents the infected list as a table with a toolbar, a context menu and a floating path
 * display, and leaves the commands themselves to the caller's handlers. Changes of the selection
 * or the model, and each toolbar command, lead to validate(), which asks the handlers again what
 * is enabled. The window and selectAll() have the model show its pending rows before they act on
 * the table.
 */
#include "monitor/qt/InfectedItemsWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QStyle>
#include <QTableView>
#include <QToolBar>

#include "monitor/logic/detections/InfectedToolbar.h"
#include "desktop/AccessibleNames.h"
#include "monitor/qt/FloatingPathWindow.h"

namespace korvane::monitor {
namespace {

// The toolbar's pictures from the icon theme, the style's own where it has none.
QIcon toolbarIcon(const std::string& image, const QStyle& style) {
  if (image == "MoreInFinder")
    return QIcon::fromTheme(QStringLiteral("system-file-manager"), style.standardIcon(QStyle::SP_DirOpenIcon));
  if (image == "Quarantine")
    return QIcon::fromTheme(QStringLiteral("security-high"), style.standardIcon(QStyle::SP_DriveHDIcon));
  if (image == "Trash")
    return QIcon::fromTheme(QStringLiteral("user-trash"), style.standardIcon(QStyle::SP_TrashIcon));
  // Any name not matched above ends here, so a new toolbar image needs its own branch to get its
  // own picture.
  return QIcon::fromTheme(QStringLiteral("edit-clear-list"), style.standardIcon(QStyle::SP_DialogResetButton));
}

}  // namespace

InfectedItemsWindow::InfectedItemsWindow(core::InfectedList& list, Handlers handlers, QWidget* parent)
    : QMainWindow(parent),
      handlers_(std::move(handlers)),
      model_(std::make_unique<desktop::InfectedTableModel>(list, desktop::InfectedTableModel::FileColumn::Name)) {
  setObjectName(QStringLiteral("infectionListWindow"));
  setWindowTitle(localizedText("INFECTED_ITEMS_TITLE"));
  setAccessibleName(localizedText("INFECTED_ITEMS_TITLE"));
  setContextMenuPolicy(Qt::NoContextMenu);  // the toolbar cannot be hidden or customised
  resize(640, 360);

  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("infectionListTableView"));
  table_->setAccessibleName(localizedText("INFECTED_LIST_NAME"));
  table_->setTabKeyNavigation(false);  // Tab leaves the list; arrows move within
  // Must come before the column widths and the selection signal below: without a model the header
  // has no sections to resize, and setModel gives the view a new selection model.
  table_->setModel(model_.get());
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setTabKeyNavigation(false);  // Tab leaves the table for the toolbar
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->resizeSection(desktop::InfectedTableModel::kFileColumn, 240);
  table_->horizontalHeader()->resizeSection(desktop::InfectedTableModel::kInfectionColumn, 220);
  table_->verticalHeader()->hide();
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  setCentralWidget(table_);

  contextMenu_ = new QMenu(this);
  contextMenu_->setObjectName(QStringLiteral("infectedContextMenu"));
  contextMenu_->setAccessibleName(localizedText("ACTION"));
  contextItems_ = new CommandMenu(*contextMenu_, SentryMenus::contextMenu(), handlers_.commands);
  // Ctrl+A and Ctrl+C work in the window, not only while the menu is open.
  for (QAction* action : contextMenu_->actions()) {
    if (!action->shortcut().isEmpty()) {
      action->setShortcutContext(Qt::WindowShortcut);
      // A shortcut works only through a widget its action was added to. The menu still owns the
      // action; the window merely shares it.
      addAction(action);
    }
  }
  // A scroll area gives this point in viewport coordinates. Mapping it through table_ would open
  // the menu too high by the height of the column header.
  connect(table_, &QWidget::customContextMenuRequested, this,
          [this](QPoint at) { contextMenu_->popup(table_->viewport()->mapToGlobal(at)); });

  buildToolbar();
  // Ctrl+W on every desktop, besides the platform's own Close keys (Ctrl+F4 on some).
  QList<QKeySequence> closeKeys{QKeySequence(Qt::CTRL | Qt::Key_W)};
  // Where the platform's Close keys already include Ctrl+W, the check keeps it from being listed
  // twice.
  for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::Close))
    if (!closeKeys.contains(keys)) closeKeys << keys;
  addShortcut("closeWindow", closeKeys, [this] { close(); });
  // The window does not quit by itself: without a handler the key does nothing.
  addShortcut("quitShortcut", {QKeySequence(Qt::CTRL | Qt::Key_Q)}, [this] {
    if (handlers_.quitFromKeyboard) handlers_.quitFromKeyboard();
  });

  floating_ = new FloatingPathWindow(this);
  // validate() uses contextItems_ and the toolbar's actions, so these connections come after both
  // are built.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { validate(); });
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(model_.get(), signal, this, [this] { validate(); });
  // A reset clears the selection without a selectionChanged signal; without this connection the
  // buttons would keep the state of rows that are no longer selected.
  connect(model_.get(), &QAbstractItemModel::modelReset, this, [this] { validate(); });
  connect(model_.get(), &QAbstractItemModel::dataChanged, this, [this] { validate(); });
  validate();
  // Comes last, when the toolbar, the menu and the floating window already exist as children.
  desktop::nameUnnamedParts(*this);
}

InfectedItemsWindow::~InfectedItemsWindow() = default;

void InfectedItemsWindow::buildToolbar() {
  toolbar_ = addToolBar(localizedText("INFECTED_TOOLBAR"));
  toolbar_->setObjectName(QString::fromLatin1(InfectedToolbar::kIdentifier));
  toolbar_->setAccessibleName(localizedText("INFECTED_TOOLBAR"));
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar_->toggleViewAction()->setVisible(false);
  for (const ToolbarItem& item : InfectedToolbar::items()) {
    QAction* action = toolbar_->addAction(toolbarIcon(item.image, *style()), localizedText(item.labelKey));
    action->setObjectName(QString::fromLatin1(item.identifier));
    action->setToolTip(localizedText(item.toolTipKey));
    action->setIconText(localizedText(item.labelKey));
    // Copied, so that the lambda holds the command itself and not the loop's reference to the
    // item.
    const SentryCommand command = item.command;
    connect(action, &QAction::triggered, this, [this, command] {
      if (handlers_.commands.perform) handlers_.commands.perform(command);
      // A command may change what is allowed without touching the selection or the model, and then
      // no signal would refresh the buttons.
      validate();
    });
    toolbarActions_.emplace_back(action, command);
  }
}

// Makes an action without a menu or button that works anywhere in this window. The window is its
// parent and deletes it; addAction is what makes the keys live.
QAction* InfectedItemsWindow::addShortcut(const char* objectName, const QList<QKeySequence>& keys,
                                          const std::function<void()>& run) {
  auto* action = new QAction(this);
  action->setObjectName(QString::fromLatin1(objectName));
  action->setShortcuts(keys);
  action->setShortcutContext(Qt::WindowShortcut);
  connect(action, &QAction::triggered, this, run);
  addAction(action);
  return action;
}

// Without a toolbarEnabled handler every button is enabled. The context menu follows the separate
// enabled rule in handlers_.commands.
void InfectedItemsWindow::validate() {
  for (const auto& [action, command] : toolbarActions_)
    action->setEnabled(!handlers_.toolbarEnabled || handlers_.toolbarEnabled(command));
  contextItems_->refresh();
}

void InfectedItemsWindow::showAndActivate() {
  // Done before the window appears, so the table already has these rows when it is shown and takes
  // the focus.
  model_->showPendingRows();
  // show() alone leaves a minimized window minimized.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  table_->setFocus();
  validate();
}

bool InfectedItemsWindow::isKeyWindow() const { return isVisible() && isActiveWindow(); }

std::vector<std::size_t> InfectedItemsWindow::selectedRows() const {
  // Qt gives one index for each fully selected row, so a row counts once however many columns it
  // has.
  return desktop::InfectedTableModel::rowsOf(table_->selectionModel()->selectedRows());
}

void InfectedItemsWindow::clearSelection() { table_->clearSelection(); }

void InfectedItemsWindow::selectAll() {
  // Rows still pending would otherwise be left out of the selection.
  model_->showPendingRows();
  table_->selectAll();
}

// The anchor is the middle of the right edge of the infection cell, in global coordinates. For an
// anchor of (700, 300) and a floating window 60 high, showPath puts the window at (710, 270), so
// its arrow is level with the row.
void InfectedItemsWindow::showFloatingPath(std::size_t row, const std::string& path) {
  const QModelIndex cell = model_->index(static_cast<int>(row), desktop::InfectedTableModel::kInfectionColumn);
  const QRect rect = table_->visualRect(cell);
  const QPoint anchor = table_->viewport()->mapToGlobal(QPoint(rect.right(), rect.center().y()));
  floating_->showPath(desktop::InfectedTableModel::visible(path), anchor);
}

void InfectedItemsWindow::hideFloatingPath() { floating_->hide(); }

// Returns false only when there is no clipboard. The text is read as UTF-8, so a path with invalid
// bytes is not copied byte for byte.
bool InfectedItemsWindow::putOnClipboard(const std::string& text) {
  QClipboard* clipboard = QApplication::clipboard();
  if (clipboard == nullptr) return false;
  clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  return true;
}

}  // namespace korvane::monitor
