/*
 * Presents its own list of quarantine rows as a flat, read-only table. setRows() replaces the
 * whole list within a model reset, and data() answers from it by role: localized text for display,
 * plain numbers or lowercased text for sorting, and the stored name for NameRole. Labels go
 * through tableText(), which falls back to English.
 */
#include "desktop/QuarantineTableModel.h"

#include <QDateTime>
#include <QLocale>

#include "desktop/InfectedTableModel.h"
#include "platform/base/StringTable.h"

namespace korvane::desktop {
namespace {

QString tableText(const char* key, const char* english) {
  const std::string text = strings::text(key);
  return QString::fromStdString(text.empty() ? english : text);
}

}  // namespace

QuarantineTableModel::QuarantineTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void QuarantineTableModel::setRows(std::vector<core::QuarantineRow> rows) {
  // The reset makes attached proxies and views drop their indexes, so a caller that wants to keep
  // a selection has to save it first, as QuarantineWindow::showRows() does.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int QuarantineTableModel::rowCount(const QModelIndex& parent) const {
  // Only the invisible root has rows; a count for a valid parent would give each row children and
  // turn the table into a tree.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int QuarantineTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QString QuarantineTableModel::detectionText(const core::QuarantineRow& row) {
  const QString detection = row.detection.empty() ? tableText("QUARANTINE_UNKNOWN_DETECTION", "unknown")
                                                  : InfectedTableModel::visible(row.detection);
  using Check = core::QuarantineRow::Check;
  // For a detection X the English texts read "No longer detected (was X)" and "X (could not be
  // checked)". A translation has to keep %1, or the detection is lost from it.
  switch (row.check) {
    case Check::Checking: return tableText("QUARANTINE_CHECKING", "Checking…");
    case Check::NotDetected:
      return tableText("QUARANTINE_NO_LONGER_DETECTED", "No longer detected (was %1)").arg(detection);
    case Check::Failed: return tableText("QUARANTINE_NOT_CHECKED", "%1 (could not be checked)").arg(detection);
    default: return detection;
  }
}

QVariant QuarantineTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const core::QuarantineRow& row = rows_[static_cast<std::size_t>(index.row())];
  const QDateTime held = QDateTime::fromSecsSinceEpoch(row.held);
  // Bytes rather than a QString, because the name serves as a key and decoding could alter bytes
  // that are not valid UTF-8.
  if (role == NameRole) return QByteArray::fromStdString(row.name);
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) {
    switch (index.column()) {
      case kPlaceColumn: return InfectedTableModel::visible(row.place());
      case kDetectionColumn: return detectionText(row);
      case kDateColumn: return QLocale().toString(held, QLocale::ShortFormat);
      case kSizeColumn: return QLocale().formattedDataSize(static_cast<qint64>(row.size));
      default: return {};
    }
  }
  // Sizes and dates sort as numbers: as text, 2000 bytes ("1.95 KiB") would come before "900
  // bytes".
  if (role == SortRole) {
    switch (index.column()) {
      case kDateColumn: return static_cast<qlonglong>(row.held);
      case kSizeColumn: return static_cast<qulonglong>(row.size);
      default: return data(index, Qt::DisplayRole).toString().toLower();
    }
  }
  if (role == Qt::TextAlignmentRole && index.column() == kSizeColumn)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant QuarantineTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(section, orientation, role);
  switch (section) {
    case kPlaceColumn: return tableText("QUARANTINE_COLUMN_PLACE", "Found At");
    case kDetectionColumn: return tableText("QUARANTINE_COLUMN_DETECTION", "Detection");
    case kDateColumn: return tableText("QUARANTINE_COLUMN_DATE", "Quarantined");
    case kSizeColumn: return tableText("QUARANTINE_COLUMN_SIZE", "Size");
    default: return {};
  }
}

Qt::ItemFlags QuarantineTableModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

}  // namespace korvane::desktop
