/*
 * Ties a table, its model and two buttons to one list of an edit session. Changes go to the
 * session's list through model_->list() and are followed by model_->reload(), because the rows
 * shown are a copy. A reload that resets the model is framed by rememberSelection() and
 * restoreSelection(), which carry the selection across by the entries' values.
 */
#include "app/qt/preferences/PreferenceListEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/qt/AddSourcesDialog.h"
#include "app/qt/QtText.h"
#include "app/qt/preferences/PreferenceListModel.h"

namespace korvane::app {

PreferenceListEditor::PreferenceListEditor(std::shared_ptr<prefs::EditSession> session, int columnCount,
                                           const QString& name, QWidget* parent)
    : QWidget(parent) {
  model_ = new PreferenceListModel(std::move(session), columnCount, this);
  table_ = new QTableView(this);
  table_->setObjectName(name + QStringLiteral("Table"));
  table_->setAccessibleName(name);
  table_->setModel(model_);
  // Copying, removing and remembering all use selectedRows(), which reports only rows selected in
  // every column.
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setTabKeyNavigation(false);  // Tab leaves the list; arrows move within
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setDragDropMode(QAbstractItemView::DropOnly);
  table_->setAcceptDrops(true);
  table_->setDropIndicatorShown(true);
  table_->setDefaultDropAction(Qt::CopyAction);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->setMinimumHeight(150);
  table_->installEventFilter(this);
  if (model_->columnCount() == 2) {
    // The folder takes the room; the subfolders check box needs little.
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  }

  add_ = new QPushButton(QIcon::fromTheme(QStringLiteral("list-add")), qtText("PREFS_LIST_ADD"), this);
  add_->setObjectName(name + QStringLiteral("Add"));
  // The list's name in brackets tells the buttons of several such editors apart, as their visible
  // labels are the same.
  add_->setAccessibleName(qtText("PREFS_LIST_ADD") + QStringLiteral(" (") + name + QStringLiteral(")"));
  remove_ = new QPushButton(QIcon::fromTheme(QStringLiteral("list-remove")), qtText("PREFS_LIST_REMOVE"), this);
  remove_->setObjectName(name + QStringLiteral("Remove"));
  remove_->setAccessibleName(qtText("PREFS_LIST_REMOVE") + QStringLiteral(" (") + name + QStringLiteral(")"));
  connect(add_, &QPushButton::clicked, this, &PreferenceListEditor::addEntries);
  connect(remove_, &QPushButton::clicked, this, &PreferenceListEditor::removeSelected);
  // The selection model exists only since setModel() above; setting another model would replace it
  // and lose this connection.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &PreferenceListEditor::updateRemoveButton);
  connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, &PreferenceListEditor::rememberSelection);
  // Slots run in the order they were connected. The view connected its own reset in setModel(), so
  // it has dropped the old selection before restoreSelection() sets the new one.
  connect(model_, &QAbstractItemModel::modelReset, this, &PreferenceListEditor::restoreSelection);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add_);
  buttons->addWidget(remove_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(table_, 1);
  layout->addLayout(buttons);
  updateRemoveButton();
}

void PreferenceListEditor::reload() { model_->reload(); }

void PreferenceListEditor::copySelection() {
  // Selection order, as the user picked the rows.
  std::vector<plist::Value> selected;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows())
    if (const plist::Value* entry = model_->entryAt(index.row())) selected.push_back(*entry);
  std::vector<std::string> titles;
  for (int column = 0; column < model_->columnCount(); ++column)
    titles.push_back(model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
  const auto text = model_->list().copyText(selected, titles);
  if (!text) {
    QApplication::beep();
    return;
  }
  QApplication::clipboard()->setText(qtString(*text));
}

bool PreferenceListEditor::eventFilter(QObject* watched, QEvent* event) {
  // The table's own Copy takes the current cell only; the whole rows are meant.
  if (watched == table_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    // Accepting the ShortcutOverride makes Qt deliver Ctrl+C as a key press here instead of
    // triggering a shortcut elsewhere in the window. Both events pass through, so only the
    // KeyPress copies.
    event->accept();
    if (event->type() == QEvent::KeyPress) copySelection();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void PreferenceListEditor::addEntries() {
  // True when the list took a new entry by itself; otherwise the paths come from the dialog below.
  if (model_->list().add()) {
    model_->reload();
    // Counted after the reload, so the new entry is included: with three entries before, this is
    // row 3. Column 1 is the exclusion's pattern, which opens for typing at once.
    const QModelIndex last = model_->index(model_->rowCount() - 1, 1);
    table_->setCurrentIndex(last);
    table_->edit(last);
    return;
  }
  auto* dialog = new AddSourcesDialog(window());
  dialog->setWindowTitle(qtText("PREFS_ADD_TITLE"));
  dialog->setAccessibleName(qtText("PREFS_ADD_TITLE"));
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // open() returns at once, so the result is taken up here. The dialog still exists while accepted
  // is emitted, as its deletion on close is deferred. With this as context, the connection ends if
  // the editor goes first.
  connect(dialog, &QDialog::accepted, this, [this, dialog] {
    model_->list().addChosenPaths(dialog->chosenPaths());
    model_->reload();
  });
  dialog->open();
}

void PreferenceListEditor::removeSelected() {
  // Rows are numbered as shown: the list is brought up to date first, which
  // keeps the same entries selected.
  model_->reload();
  std::vector<std::size_t> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows())
    rows.push_back(static_cast<std::size_t>(index.row()));
  // The reload may have left nothing selected, when the selected entries were removed elsewhere.
  if (rows.empty()) return;
  model_->list().remove(rows);
  model_->reload();
}

// Runs before the reset, while the old rows can still be read. Values are kept rather than row
// numbers, which may mean other entries afterwards.
void PreferenceListEditor::rememberSelection() {
  selectedEntries_.clear();
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
    if (const plist::Value* entry = model_->entryAt(index.row())) selectedEntries_.push_back(*entry);
  }
}

void PreferenceListEditor::restoreSelection() {
  // Equal entries are matched one for one, in order.
  std::vector<bool> taken(static_cast<std::size_t>(model_->rowCount()), false);
  QItemSelection selection;
  for (const plist::Value& wanted : selectedEntries_) {
    for (int row = 0; row < model_->rowCount(); ++row) {
      // A row already taken is passed over, so two equal selected entries get two rows. If only
      // the second of two equal entries was selected, the first is selected afterwards.
      if (taken[static_cast<std::size_t>(row)] || *model_->entryAt(row) != wanted) continue;
      taken[static_cast<std::size_t>(row)] = true;
      // Spans all columns, otherwise selectedRows() would not report the row.
      selection.select(model_->index(row, 0), model_->index(row, model_->columnCount() - 1));
      break;
    }
  }
  selectedEntries_.clear();
  table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  // Called directly because the view's reset clears the selection without a signal, and selecting
  // nothing afterwards emits none either; Remove would stay enabled.
  updateRemoveButton();
}

void PreferenceListEditor::updateRemoveButton() {
  remove_->setEnabled(table_->selectionModel() != nullptr && table_->selectionModel()->hasSelection());
}

}  // namespace korvane::app
