#pragma once
// A list of the preferences window as a table model: its columns by kind
// (scheduled paths: the path; watched folders: the folder and whether its
// subfolders are watched; exclusions: enabled, pattern, regular expression,
// note), edits written to the session at once, and drops of file names from
// file managers (text/uri-list read as bytes, so names that are not UTF-8
// stay exact). Rows cannot be dragged out.
//
// The rows shown are a copy of the session's list taken at the last reset:
// the list can change under the model (another program saves the store, a
// save takes up what was added elsewhere), and a view may only see that
// through reload(). An edit of a cell is refused while the copy is behind.
#include <QAbstractTableModel>

#include "app/logic/preferences/PreferenceList.h"

namespace korvane::app {

class PreferenceListModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  PreferenceListModel(std::shared_ptr<prefs::EditSession> session, int columnCount, QObject* parent = nullptr);

  PreferenceList& list() { return list_; }
  // Announces the session's list as it is now (a reset), when it differs
  // from the rows shown.
  void reload();
  // The session's list still holds the rows shown.
  bool isCurrent() const;
  const plist::Value* entryAt(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QStringList mimeTypes() const override;
  Qt::DropActions supportedDropActions() const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

 private:
  enum class Column { Path, Subfolders, Enabled, Pattern, RegEx, Comment };
  Column columnAt(int column) const;
  static std::vector<std::string> droppedPaths(const QMimeData* data);

  PreferenceList list_;
  plist::Array rows_;
  int columns_;
};

}  // namespace korvane::app
