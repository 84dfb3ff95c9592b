#pragma once
// The infected list as a Qt table, for the main window and the monitor's
// infected-items window. Columns: the file (its path in the main
// application, its name in the monitor), the infection name, the status.
// Paths are bytes: the cells show them readably (text::visibleText), the
// tool tip is escaped so no name is ever read as markup, and PathBytesRole
// gives the exact bytes for anything that acts on a file. Rows are the
// list's own indices, so rowsOf() hands a selection straight to
// core::InfectedFileActions.
//
// Rows appended to the list are shown together at most 30 times a second:
// a table repaints after each announced row, and at a few milliseconds a
// paint, thousands of detections one by one would hold the main loop for
// many seconds. Any other change shows the waiting rows first, so the rows
// the table has are always the list's first rows, unchanged.
//
//   desktop::InfectedTableModel model(list, InfectedTableModel::FileColumn::Path);
//   view->setModel(&model);
//   actions.quarantineFile(InfectedTableModel::rowsOf(view->selectionModel()->selectedRows()));
#include <QAbstractTableModel>
#include <QTimer>

#include <vector>

#include "core/infected/InfectedList.h"

namespace korvane::desktop {

class InfectedTableModel final : public QAbstractTableModel, private core::InfectedListObserver {
  Q_OBJECT

 public:
  enum class FileColumn { Path, Name };  // "FILE" (main application) or "FILE_NAME" (monitor)
  enum Column { kFileColumn = 0, kInfectionColumn = 1, kStatusColumn = 2, kColumnCount = 3 };
  enum Role {
    PathBytesRole = Qt::UserRole + 1,  // QByteArray: "filePath", exactly
    OriginalPathBytesRole,             // QByteArray: "originalFilePath"; invalid while absent
  };

  // Observes list until destroyed; the list must outlive the model.
  InfectedTableModel(core::InfectedList& list, FileColumn fileColumn, QObject* parent = nullptr);
  ~InfectedTableModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Shows the rows appended since the last time at once.
  void showPendingRows();
  static constexpr int kShowIntervalMs = 33;

  // The list rows of the given indices, in their order, each once.
  static std::vector<std::size_t> rowsOf(const QModelIndexList& indexes);

  // A byte string as the table shows it.
  static QString visible(const std::string& bytes);

 private:
  void aboutToInsertRecord(std::size_t row) override;
  void recordInserted(std::size_t row) override;
  void recordChanged(std::size_t row) override;
  void aboutToRemoveRecord(std::size_t row) override;
  void recordRemoved(std::size_t row) override;
  void aboutToClear() override;
  void cleared() override;

  core::InfectedList& list_;
  FileColumn fileColumn_;
  std::size_t shownRows_ = 0;
  QTimer showTimer_;
};

}  // namespace korvane::desktop
