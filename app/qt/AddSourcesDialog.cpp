/*
 * Builds a dialog with a path field above a tree of files and keeps the two in step: typing moves
 * the tree's current row, and moving that row rewrites the field. The text last typed is kept in
 * typed_ until the current row changes by other means than typing. chosenPaths(), meant for after
 * the dialog is accepted, reads typed_ first and falls back to the selected rows, which may be
 * several.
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
#include "desktop/AccessibleNames.h"

namespace korvane::app {

AddSourcesDialog::AddSourcesDialog(QWidget* parent, const QString& startFolder) : QDialog(parent) {
  setObjectName(QStringLiteral("addSourcesDialog"));
  setWindowTitle(qtText("ADD_SOURCE_TITLE"));
  setAccessibleName(qtText("ADD_SOURCE_TITLE"));

  model_ = new QFileSystemModel(this);
  model_->setReadOnly(true);
  model_->setRootPath(QStringLiteral("/"));
  model_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

  location_ = new QLineEdit(this);
  location_->setObjectName(QStringLiteral("location"));
  location_->setAccessibleName(qtText("ADD_SOURCE_LOCATION"));
  // A path can be typed or pasted too ("~/" is the home folder); one that
  // exists is shown in the list as it is typed.
  connect(location_, &QLineEdit::textEdited, this, &AddSourcesDialog::followTypedLocation);

  view_ = new QTreeView(this);
  view_->setObjectName(QStringLiteral("files"));
  view_->setAccessibleName(qtText("ADD_SOURCE_FILES"));
  view_->setModel(model_);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setUniformRowHeights(true);
  view_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  const QString start = startFolder.isEmpty() ? QDir::homePath() : startFolder;
  const QModelIndex startIndex = model_->index(start);
  view_->setCurrentIndex(startIndex);
  // A folder shows only inside expanded parents: open the way down to it.
  for (QModelIndex above = startIndex.parent(); above.isValid(); above = above.parent()) view_->expand(above);
  view_->expand(startIndex);
  view_->scrollTo(startIndex, QAbstractItemView::PositionAtTop);
  // Connected after the opening row is set, so that row does not fire it and the field gets its
  // first text from the setText below. setText does not emit textEdited, so filling the field here
  // never runs followTypedLocation.
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    if (followingTyped_) return;
    typed_.clear();
    location_->setText(model_->filePath(current));
  });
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
  // A double click on a folder is left to the tree, which opens or closes it; on a file it also
  // confirms the dialog.
  connect(view_, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!model_->isDir(index)) accept();
  });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(location_);
  layout->addWidget(view_, 1);
  layout->addWidget(showHidden_);
  layout->addWidget(buttons);
  desktop::nameUnnamedParts(*this);
  resize(620, 440);
}

void AddSourcesDialog::setShowHiddenFiles(bool show) {
  QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
  if (show) filters |= QDir::Hidden;
  model_->setFilter(filters);
  // For direct callers the box must follow. setChecked emits toggled and enters this method once
  // more, where box and argument agree and it stops.
  if (showHidden_->isChecked() != show) showHidden_->setChecked(show);
}

QString AddSourcesDialog::expandedPath(const QString& typed) {
  if (typed == QStringLiteral("~")) return QDir::homePath();
  // mid(1) keeps the slash: with the home folder /home/user, "~/docs" becomes "/home/user" +
  // "/docs". A form such as "~name/docs" stays as it is, is not absolute, and so is passed over by
  // both callers.
  if (typed.startsWith(QStringLiteral("~/"))) return QDir::homePath() + typed.mid(1);
  return typed;
}

void AddSourcesDialog::followTypedLocation(const QString& text) {
  // Kept before the checks below, so chosenPaths can return an absolute path that the tree has no
  // row for.
  typed_ = text;
  const QString path = expandedPath(text.trimmed());
  if (!QDir::isAbsolutePath(path)) return;
  const QModelIndex index = model_->index(QDir::cleanPath(path));
  if (!index.isValid()) return;
  // setCurrentIndex emits currentChanged before it returns. Without the flag that handler would
  // clear typed_ and replace the text while the user is still typing.
  followingTyped_ = true;
  view_->setCurrentIndex(index);
  view_->scrollTo(index);
  followingTyped_ = false;
}

std::vector<std::string> AddSourcesDialog::chosenPaths() const {
  std::vector<std::string> chosen;
  // What the user typed last wins over the list's selection; a place is
  // always a whole path, never one relative to where the program started.
  const QString typed = expandedPath(typed_.trimmed());
  if (QDir::isAbsolutePath(typed)) {
    chosen.push_back(pathBytes(QDir::cleanPath(typed)));
    return chosen;
  }
  // Reached when nothing was typed or the text is no absolute path. Asking for column 0 gives one
  // index per row; with no selection the result is empty.
  for (const QModelIndex& index : view_->selectionModel()->selectedRows(0)) {
    chosen.push_back(pathBytes(model_->filePath(index)));
  }
  return chosen;
}

}  // namespace korvane::app
