/*
 * Puts the infected list's model behind a sorting proxy and shows it in the given table view. Rows
 * therefore have two numbers: the one shown, which changes with sorting, and the list's own.
 * Everything handed to the selection handler is mapped back through the proxy to list rows, and
 * viewRowOf() goes the other way.
 */
#include "app/qt/InfectedTable.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QSortFilterProxyModel>
#include <QTableView>

#include "desktop/InfectedTableModel.h"

namespace korvane::app {

InfectedTable::InfectedTable(QTableView& view, core::InfectedList& list)
    : QObject(&view),
      view_(view),
      model_(new desktop::InfectedTableModel(list, desktop::InfectedTableModel::FileColumn::Path, this)),
      proxy_(new QSortFilterProxyModel(this)) {
  proxy_->setSourceModel(model_);
  proxy_->setSortCaseSensitivity(Qt::CaseInsensitive);
  proxy_->setSortLocaleAware(true);
  view_.setModel(proxy_);
  // Unsorted until the user clicks a header: the order the engine found them in.
  view_.horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  view_.horizontalHeader()->setSortIndicatorShown(true);
  // Enabling sorting sorts at once by the header's current section, so the indicator must already
  // be at -1 here.
  view_.setSortingEnabled(true);
  view_.horizontalHeader()->setSectionResizeMode(desktop::InfectedTableModel::kFileColumn, QHeaderView::Interactive);
  view_.setColumnWidth(desktop::InfectedTableModel::kFileColumn, 320);
  view_.setColumnWidth(desktop::InfectedTableModel::kInfectionColumn, 200);
  view_.setWordWrap(false);
  view_.setTextElideMode(Qt::ElideMiddle);  // the start and the name of a long path stay readable
  // setModel() gives the view a new selection model, so this connection has to come after it.
  connect(view_.selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (selected_) selected_(selectedListRows());
  });
  // Rows that go away leave no stale selection behind.
  connect(proxy_, &QAbstractItemModel::modelReset, this, [this] {
    // A reset clears the selection without emitting selectionChanged, so the handler is called
    // from here.
    if (selected_) selected_(selectedListRows());
  });
  connect(proxy_, &QAbstractItemModel::rowsRemoved, this, [this] {
    if (selected_) selected_(selectedListRows());
  });
}

InfectedTable::~InfectedTable() = default;

std::vector<std::size_t> InfectedTable::selectedListRows() const {
  QModelIndexList sourceIndexes;
  const QItemSelectionModel* selection = view_.selectionModel();
  if (selection == nullptr) return {};
  // If sorting shows list row 7 at the top, selecting the top row yields 7, not 0.
  for (const QModelIndex& index : selection->selectedRows()) sourceIndexes.append(proxy_->mapToSource(index));
  return desktop::InfectedTableModel::rowsOf(sourceIndexes);
}

void InfectedTable::clearInfectedSelection() {
  if (QItemSelectionModel* selection = view_.selectionModel()) selection->clearSelection();
}

int InfectedTable::viewRowOf(std::size_t listRow) {
  // Must come first: a row the model does not hold yet has no valid index, and the result would be
  // -1.
  model_->showPendingRows();
  const QModelIndex index = proxy_->mapFromSource(model_->index(static_cast<int>(listRow), 0));
  if (index.isValid()) view_.scrollTo(index);
  return index.isValid() ? index.row() : -1;
}

void InfectedTable::putOnClipboard(const std::string& text) {
  // The exact bytes: a path need not be UTF-8.
  auto* data = new QMimeData;
  data->setData(QStringLiteral("text/plain"), QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  // The clipboard takes ownership of data, so it is not deleted here.
  QApplication::clipboard()->setMimeData(data);
}

}  // namespace korvane::app
