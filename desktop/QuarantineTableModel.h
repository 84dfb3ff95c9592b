#pragma once
// The held items of a quarantine folder as a Qt table: where each was found,
// its detection (and what Check Again found), when it was quarantined and its
// size. Sorting goes through a QSortFilterProxyModel on SortRole; rows are the
// controller's own, so mapped selections go straight back to it.
#include <QAbstractTableModel>

#include <vector>

#include "core/quarantine/QuarantineRows.h"

namespace korvane::desktop {

class QuarantineTableModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kPlaceColumn = 0, kDetectionColumn = 1, kDateColumn = 2, kSizeColumn = 3, kColumnCount = 4 };
  enum Role {
    SortRole = Qt::UserRole + 1,  // a date as its time, a size as its bytes
    NameRole,                     // QByteArray: the held item's name, exactly
  };

  explicit QuarantineTableModel(QObject* parent = nullptr);

  void setRows(std::vector<core::QuarantineRow> rows);
  const std::vector<core::QuarantineRow>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  static QString detectionText(const core::QuarantineRow& row);

 private:
  std::vector<core::QuarantineRow> rows_;
};

}  // namespace korvane::desktop
