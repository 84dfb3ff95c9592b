/*
 * Lets the user pick files and folders from a tree of the whole file system and hands the choice
 * back as byte paths. The constructor joins a read-only model rooted at "/", the tree, a line with
 * the current item's path, and a check box whose toggling rebuilds the model's filter.
 * chosenPaths() reads the tree's selection as it stands when called, so it means a choice only
 * once the dialog has been accepted.
 */
#include "app/qt/AddSourcesDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/qt/QtText.h"

namespace korvane::app {

AddSourcesDialog::AddSourcesDialog(QWidget* parent, const QString& startFolder) : QDialog(parent) {
  setObjectName(QStringLiteral("addSourcesDialog"));
  setWindowTitle(qtText("ADD_SOURCE_TITLE"));
  setAccessibleName(qtText("ADD_SOURCE_TITLE"));

  model_ = new QFileSystemModel(this);
  model_->setReadOnly(true);
  model_->setRootPath(QStringLiteral("/"));
  // Hidden is left out to match the check box, which starts unchecked; setShowHiddenFiles() starts
  // from the same three flags.
  model_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

  location_ = new QLineEdit(this);
  location_->setObjectName(QStringLiteral("location"));
  location_->setAccessibleName(qtText("ADD_SOURCE_LOCATION"));
  location_->setReadOnly(true);

  view_ = new QTreeView(this);
  view_->setObjectName(QStringLiteral("files"));
  view_->setAccessibleName(qtText("ADD_SOURCE_FILES"));
  view_->setModel(model_);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setUniformRowHeights(true);
  view_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  const QString start = startFolder.isEmpty() ? QDir::homePath() : startFolder;
  const QModelIndex startIndex = model_->index(start);
  // Making the folder current also selects it, so accepting the dialog without another click
  // returns the start folder.
  view_->setCurrentIndex(startIndex);
  // A folder shows only inside expanded parents: open the way down to it.
  for (QModelIndex above = startIndex.parent(); above.isValid(); above = above.parent()) view_->expand(above);
  view_->expand(startIndex);
  view_->scrollTo(startIndex, QAbstractItemView::PositionAtTop);
  // The line follows the current item, not the selection: with three rows selected it shows one
  // path.
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { location_->setText(model_->filePath(current)); });
  // The current item was set before the connection above existed, so the first path is written
  // here.
  location_->setText(start);

  showHidden_ = new QCheckBox(qtText("SHOW_HIDDEN_FILES"), this);
  showHidden_->setObjectName(QStringLiteral("showHiddenFiles"));
  showHidden_->setAccessibleName(qtText("SHOW_HIDDEN_FILES"));
  connect(showHidden_, &QCheckBox::toggled, this, &AddSourcesDialog::setShowHiddenFiles);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* add = buttons->button(QDialogButtonBox::Ok);
  add->setText(qtText("ADD_BUTTON"));
  add->setAccessibleName(qtText("ADD_BUTTON"));
  buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(buttons->button(QDialogButtonBox::Cancel)->text());
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A double click on a file accepts the dialog; on a folder it is left to the tree, which opens
  // or closes it.
  connect(view_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!model_->isDir(index)) accept();
  });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(location_);
  layout->addWidget(view_, 1);
  layout->addWidget(showHidden_);
  layout->addWidget(buttons);
  resize(620, 440);
}

void AddSourcesDialog::setShowHiddenFiles(bool show) {
  QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
  if (show) filters |= QDir::Hidden;
  model_->setFilter(filters);
  // When code calls this, the box may still show the old state: setChecked() then emits toggled
  // and this method runs once more with the same value. On that second run the states agree, which
  // ends the loop.
  if (showHidden_->isChecked() != show) showHidden_->setChecked(show);
}

std::vector<std::string> AddSourcesDialog::chosenPaths() const {
  std::vector<std::string> chosen;
  // Column 0 gives one index per selected row; the row's other columns would repeat the same path.
  for (const QModelIndex& index : view_->selectionModel()->selectedRows(0)) {
    chosen.push_back(pathBytes(model_->filePath(index)));
  }
  return chosen;
}

}  // namespace korvane::app
