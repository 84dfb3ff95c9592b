/*
 * Builds the window's widgets and stands between them and a QuarantineController. The context menu
 * and the Return, Delete and Copy keys work by clicking a button, and the button calls the
 * controller, with the selected rows unless it is Delete All. The controller can call back through
 * the QuarantineView overrides, such as showRows() and showMessage(). Row numbers given to it are
 * positions in model_, not in the sorted view, and the folder watch refreshes the window while it
 * is visible.
 */
#include "desktop/QuarantineWindow.h"

#include "desktop/AccessibleNames.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "platform/base/StringTable.h"

namespace korvane::desktop {
namespace {

QString windowText(const char* key, const char* english) {
  const std::string text = strings::text(key);
  return QString::fromStdString(text.empty() ? english : text);
}

}  // namespace

QuarantineWindow::QuarantineWindow(core::QuarantineEnvironment environment, Workspace* workspace, QWidget* parent)
    : QMainWindow(parent), workspace_(workspace) {
  // The cast is made here because QuarantineView is a private base: inside make_unique the
  // conversion would not be accessible.
  controller_ = std::make_unique<core::QuarantineController>(static_cast<core::QuarantineView&>(*this),
                                                             std::move(environment));
  setObjectName(QStringLiteral("quarantineWindow"));
  setWindowTitle(windowText("QUARANTINE_WINDOW_TITLE", "Quarantine"));
  setAccessibleName(QStringLiteral("Quarantine"));
  resize(820, 380);

  model_ = new QuarantineTableModel(this);
  sorted_ = new QSortFilterProxyModel(this);
  // From here on view rows and model rows differ: the item shown in view row 0 may be model row 5.
  // selectedRows() and showRows() map between the two.
  sorted_->setSourceModel(model_);
  sorted_->setSortRole(QuarantineTableModel::SortRole);

  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("quarantineTable"));
  table_->setAccessibleName(windowText("QUARANTINE_TABLE_NAME", "Held items"));
  table_->setModel(sorted_);
  table_->setSortingEnabled(true);
  // Newest items come first until a header is clicked.
  table_->sortByColumn(QuarantineTableModel::kDateColumn, Qt::DescendingOrder);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab then leaves the table for the buttons instead of stepping from cell to cell.
  table_->setTabKeyNavigation(false);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(false);
  table_->horizontalHeader()->setSectionResizeMode(QuarantineTableModel::kPlaceColumn, QHeaderView::Stretch);
  table_->horizontalHeader()->resizeSection(QuarantineTableModel::kDetectionColumn, 230);
  table_->horizontalHeader()->resizeSection(QuarantineTableModel::kDateColumn, 140);
  table_->horizontalHeader()->resizeSection(QuarantineTableModel::kSizeColumn, 80);
  // Without this policy the table would not emit customContextMenuRequested, which opens the menu
  // below.
  table_->setContextMenuPolicy(Qt::CustomContextMenu);

  auto* buttons = new QHBoxLayout;
  restore_ = addButton("quarantineRestore", QStringLiteral("Restore"), &core::QuarantineController::restore);
  restoreTo_ = addButton("quarantineRestoreTo", QStringLiteral("Restore To…"), &core::QuarantineController::restoreTo);
  checkAgain_ = addButton("quarantineCheckAgain", QStringLiteral("Check Again"),
                          &core::QuarantineController::checkAgain);
  reveal_ = addButton("quarantineReveal", windowText("QUARANTINE_REVEAL", "Reveal"),
                      &core::QuarantineController::reveal);
  copy_ = addButton("quarantineCopy", windowText("QUARANTINE_COPY", "Copy"), &core::QuarantineController::copy);
  delete_ = addButton("quarantineDelete", QStringLiteral("Delete"), &core::QuarantineController::remove);
  // Made by hand because removeAll() takes no row list, while addButton() expects an action that
  // receives the selection.
  deleteAll_ = new QPushButton(windowText("QUARANTINE_DELETE_ALL", "Delete All…"), this);
  deleteAll_->setObjectName(QStringLiteral("quarantineDeleteAll"));
  deleteAll_->setAccessibleName(QStringLiteral("Delete All"));
  deleteAll_->setAutoDefault(false);
  connect(deleteAll_, &QPushButton::clicked, this, [this] {
    controller_->removeAll();
    validate();
  });
  for (QPushButton* button : {restore_, restoreTo_, checkAgain_, reveal_, copy_}) buttons->addWidget(button);
  buttons->addStretch(1);
  buttons->addWidget(delete_);
  buttons->addWidget(deleteAll_);

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("quarantineStatus"));
  status_->setAccessibleName(windowText("QUARANTINE_STATUS_NAME", "Status"));
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);

  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(table_, 1);
  layout->addLayout(buttons);
  layout->addWidget(status_);

  contextMenu_ = new QMenu(this);
  contextMenu_->setObjectName(QStringLiteral("quarantineContextMenu"));
  contextMenu_->setAccessibleName(windowText("QUARANTINE_ACTIONS", "Quarantine actions"));
  // An item only clicks its button, so both share one path. Its enabled state is copied each time
  // the menu is about to show, so validate() need not know about the menu.
  for (QPushButton* button : {restore_, restoreTo_, checkAgain_, reveal_, copy_, delete_}) {
    QAction* item = contextMenu_->addAction(button->text());
    item->setObjectName(button->objectName() + QStringLiteral("Item"));
    connect(item, &QAction::triggered, button, &QPushButton::click);
    connect(contextMenu_, &QMenu::aboutToShow, item, [item, button] { item->setEnabled(button->isEnabled()); });
  }
  // A scroll area reports this position in viewport coordinates; mapping it from the table itself
  // would put the menu off by the header's height.
  connect(table_, &QWidget::customContextMenuRequested, this,
          [this](QPoint at) { contextMenu_->popup(table_->viewport()->mapToGlobal(at)); });

  // The action belongs to the window, so the keys work wherever the focus is in it, and they obey
  // the enabled state that validate() gave the button.
  const auto shortcut = [this](const QList<QKeySequence>& keys, QPushButton* button) {
    auto* action = new QAction(this);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, button, [button] {
      if (button->isEnabled()) button->click();
    });
    addAction(action);
  };
  shortcut({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}, restore_);
  shortcut(QKeySequence::keyBindings(QKeySequence::Delete), delete_);
  shortcut(QKeySequence::keyBindings(QKeySequence::Copy), copy_);
  auto* close = new QAction(this);
  close->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)});
  close->setShortcutContext(Qt::WindowShortcut);
  connect(close, &QAction::triggered, this, &QWidget::close);
  addAction(close);

  // Has to follow setModel(), which gives the table a new selection model; a connection made
  // earlier would be to the replaced one.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { validate(); });
  // A hidden window can skip the listing, since showAndActivate() refreshes before it shows.
  connect(&watch_, &QuarantineFolderWatch::changed, this, [this] {
    if (isVisible()) refresh();
  });
  // No selection signal has come yet, so the buttons get their first state here.
  validate();
  nameUnnamedParts(*this);
}

QuarantineWindow::~QuarantineWindow() = default;

QPushButton* QuarantineWindow::addButton(const char* objectName, const QString& title,
                                         void (core::QuarantineController::*action)(const std::vector<std::size_t>&)) {
  auto* button = new QPushButton(title, this);
  button->setObjectName(QString::fromLatin1(objectName));
  button->setAccessibleName(title);
  button->setAutoDefault(false);
  // The selection is read at click time. validate() follows because an action may change what is
  // possible without changing the selection.
  connect(button, &QPushButton::clicked, this, [this, action] {
    (controller_.get()->*action)(selectedRows());
    validate();
  });
  return button;
}

void QuarantineWindow::showAndActivate() {
  refresh();
  // show() alone would leave a minimized window minimized.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  table_->setFocus();
}

void QuarantineWindow::refresh() {
  // The folder is asked for anew, so the watch moves when the preferences do. Watching comes
  // before listing, so that a change made during the listing can still be noticed.
  watch_.watch(controller_->folder());
  controller_->refresh();
}

std::vector<std::size_t> QuarantineWindow::selectedRows() const {
  std::vector<std::size_t> rows;
  // The indexes come in view terms and in no useful order. If the two selected view rows show
  // model rows 4 and 2, the result is {2, 4}.
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
    const QModelIndex source = sorted_->mapToSource(index);
    if (source.isValid()) rows.push_back(static_cast<std::size_t>(source.row()));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Names are collected first, because the old row numbers mean nothing after setRows() and its
// reset clears the selection and the current cell. With "a", "b" listed and "b" selected, a new
// listing "c", "a", "b" moves it from model row 1 to 2 and it stays selected; a name that is gone
// simply drops out.
void QuarantineWindow::showRows(const std::vector<core::QuarantineRow>& rows) {
  // The selection follows the items by name through the new listing.
  std::set<std::string> selected;
  for (const std::size_t row : selectedRows()) selected.insert(model_->rows()[row].name);
  QModelIndex current = table_->currentIndex();
  const std::string currentName =
      current.isValid() ? sorted_->data(current, QuarantineTableModel::NameRole).toByteArray().toStdString() : "";
  model_->setRows(rows);
  QItemSelection selection;
  for (int row = 0; row < model_->rowCount(); ++row) {
    const std::string& name = model_->rows()[static_cast<std::size_t>(row)].name;
    const QModelIndex index = sorted_->mapFromSource(model_->index(row, 0));
    if (selected.count(name)) selection.select(index, index);
    // NoUpdate moves the current cell without touching the selection.
    if (name == currentName) table_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  }
  // Only first-column indexes were gathered; the Rows flag widens them to whole rows, which
  // selectedRows() requires before it counts a row.
  table_->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Needed when nothing is selected again: a reset clears the selection without emitting
  // selectionChanged(), and the buttons would keep their old state.
  validate();
}

std::optional<std::string> QuarantineWindow::chooseFolder(const std::string& title) {
  const QString chosen = QFileDialog::getExistingDirectory(this, QString::fromStdString(title));
  // A cancelled dialog gives an empty string, passed on as no folder rather than as an empty path.
  if (chosen.isEmpty()) return std::nullopt;
  return QFile::encodeName(chosen).toStdString();
}

void QuarantineWindow::showMessage(const std::string& text) { status_->setText(QString::fromStdString(text)); }

void QuarantineWindow::reveal(const std::vector<std::string>& paths) {
  // With no workspace the request is dropped without a message.
  if (workspace_) workspace_->reveal(paths);
}

void QuarantineWindow::copyText(const std::string& text) {
  if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setText(QString::fromStdString(text));
}

void QuarantineWindow::beep() { QApplication::beep(); }

// The one place that enables or disables the buttons; the controller decides from the selected
// rows. It runs after a selection change, a new listing and a button's action, so code that
// changes what is possible in another way has to call it too.
void QuarantineWindow::validate() {
  const auto enabled = controller_->enabled(selectedRows());
  restore_->setEnabled(enabled.restore);
  restoreTo_->setEnabled(enabled.restoreTo);
  delete_->setEnabled(enabled.remove);
  deleteAll_->setEnabled(enabled.removeAll);
  checkAgain_->setEnabled(enabled.checkAgain);
  reveal_->setEnabled(enabled.reveal);
  copy_->setEnabled(enabled.copy);
}

}  // namespace korvane::desktop
