/*
 * Turns changes of the infected list into the row signals that Qt views need. Cell contents are
 * read straight from list_, while shownRows_ is the number of rows the views have been told of and
 * may lag behind the list after appends. showPendingRows closes that gap, from the timer or ahead
 * of a change or removal. Removal and clearing come as pairs of calls, before and after the list
 * changes, and each pair must arrive complete and in order to match Qt's begin and end calls.
 */
#include "desktop/InfectedTableModel.h"

#include "desktop/LiteralToolTip.h"

#include <unordered_set>

#include "platform/base/StringTable.h"
#include "platform/base/VisibleText.h"

namespace korvane::desktop {
namespace {

QString localized(const char* key) { return QString::fromStdString(strings::text(key)); }

// The explicit size copies all bytes, a zero byte included, with no text decoding.
QByteArray bytesOf(const std::string& text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// Records already in the list count as shown, since no view can be attached yet that would need to
// hear of them.
InfectedTableModel::InfectedTableModel(core::InfectedList& list, FileColumn fileColumn, QObject* parent)
    : QAbstractTableModel(parent), list_(list), fileColumn_(fileColumn), shownRows_(list.size()) {
  showTimer_.setSingleShot(true);
  showTimer_.setInterval(kShowIntervalMs);
  connect(&showTimer_, &QTimer::timeout, this, &InfectedTableModel::showPendingRows);
  list_.setObserver(this);
}

// Detaches first, so the list does not call a destroyed model.
InfectedTableModel::~InfectedTableModel() { list_.setObserver(nullptr); }

QString InfectedTableModel::visible(const std::string& bytes) {
  return QString::fromStdString(text::visibleText(bytes));
}

int InfectedTableModel::rowCount(const QModelIndex& parent) const {
  // Not list_.size(): a view must not meet rows that were never announced to it. Cells have no
  // children, hence 0 below a valid parent.
  return parent.isValid() ? 0 : static_cast<int>(shownRows_);
}

int InfectedTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant InfectedTableModel::data(const QModelIndex& index, int role) const {
  // checkIndex compares the row with rowCount, so a row still waiting to be shown is refused as
  // well.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const core::InfectedFileRecord& record = list_.at(static_cast<std::size_t>(index.row()));
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      switch (index.column()) {
        case kFileColumn: return visible(fileColumn_ == FileColumn::Path ? record.filePath : record.fileName);
        case kInfectionColumn: return visible(record.infectionName);
        case kStatusColumn: return QString::fromStdString(record.status);
        default: return {};
      }
    case Qt::ToolTipRole: return literalToolTip(visible(record.filePath));
    case PathBytesRole: return bytesOf(record.filePath);
    case OriginalPathBytesRole:
      return record.originalFilePath ? QVariant(bytesOf(*record.originalFilePath)) : QVariant();
    default: return {};
  }
}

QVariant InfectedTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) return {};
  switch (section) {
    case kFileColumn: return localized(fileColumn_ == FileColumn::Path ? "FILE" : "FILE_NAME");
    case kInfectionColumn: return localized("INFECTION_NAME");
    case kStatusColumn: return localized("STATUS");
    default: return {};
  }
}

Qt::ItemFlags InfectedTableModel::flags(const QModelIndex& index) const {
  // Selectable, never editable, dragged or dropped on.
  return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

std::vector<std::size_t> InfectedTableModel::rowsOf(const QModelIndexList& indexes) {
  std::vector<std::size_t> rows;
  std::unordered_set<int> seen;
  for (const QModelIndex& index : indexes) {
    // insert tells whether the row is new: cells of rows 4, 4, 2 and 4 give 4, 2.
    if (index.isValid() && seen.insert(index.row()).second) rows.push_back(static_cast<std::size_t>(index.row()));
  }
  return rows;
}

void InfectedTableModel::showPendingRows() {
  showTimer_.stop();
  if (list_.size() <= shownRows_) return;
  // Both ends are inclusive: with 10 rows shown and 13 in the list, rows 10 to 12 are announced.
  // shownRows_ must change between the begin and end calls, as views read rowCount after the
  // latter.
  beginInsertRows({}, static_cast<int>(shownRows_), static_cast<int>(list_.size() - 1));
  shownRows_ = list_.size();
  endInsertRows();
}

void InfectedTableModel::aboutToInsertRecord(std::size_t) {}

void InfectedTableModel::recordInserted(std::size_t) {
  // A running timer is not restarted; otherwise a steady stream of detections would keep pushing
  // the update back.
  if (!showTimer_.isActive()) showTimer_.start();
}

void InfectedTableModel::recordChanged(std::size_t row) {
  // The changed row may still be waiting; index() would then give an invalid index and the change
  // would be lost on the views.
  showPendingRows();
  emit dataChanged(index(static_cast<int>(row), 0), index(static_cast<int>(row), kColumnCount - 1));
}

void InfectedTableModel::aboutToRemoveRecord(std::size_t row) {
  // The waiting rows go first, as Qt can only remove a row it knows of, and an insertion must be
  // finished before a removal begins.
  showPendingRows();
  beginRemoveRows({}, static_cast<int>(row), static_cast<int>(row));
}

void InfectedTableModel::recordRemoved(std::size_t) {
  // One less is enough, because aboutToRemoveRecord has already brought the count level with the
  // list.
  --shownRows_;
  endRemoveRows();
}

void InfectedTableModel::aboutToClear() {
  // Waiting rows are dropped without being announced, since the reset makes the views read
  // everything again.
  showTimer_.stop();
  beginResetModel();
}

void InfectedTableModel::cleared() {
  shownRows_ = 0;
  endResetModel();
}

}  // namespace korvane::desktop
