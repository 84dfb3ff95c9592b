#pragma once
// The source list as a Qt model over its controller: the display name ("/"
// shown as the root file system's label), the expanded path as the tool tip,
// and an icon by file type. What the icon needs of the file system (folder or
// file, present or gone) is read on a worker thread, so a slow or stuck mount
// never holds up the window; rows show a generic icon until then. Each row's
// name and icon are worked out once and kept; a change of the list reaches
// the view as the rows inserted or removed, so adding one place to thousands
// neither lays out the whole list again nor loses the selection.
#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvane::app {

class SourceListController;
struct SourceItem;

class SourceListModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  SourceListModel(const SourceListController& controller, QString rootLabel, QObject* parent = nullptr);
  ~SourceListModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  Qt::DropActions supportedDropActions() const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

  // The controller's items changed.
  void reload();

  // The label of the root file system ("/"), from the mount table.
  static QString rootFileSystemLabel();

 signals:
  // Paths dropped on the list, as bytes.
  void pathsDropped(const QList<QByteArray>& paths);

 private:
  enum class Kind { Unknown, Folder, File, Missing };
  struct Row {
    std::optional<std::string> name;  // as the controller holds it: what a reload compares
    std::string path;                 // expanded
    QString display;
    Kind kind = Kind::Unknown;
    mutable QIcon icon;  // null until first shown
  };
  Row rowFor(const SourceItem& item) const;
  QIcon iconFor(const Row& row) const;
  // The theme's icon of that name, else the style's (a QStyle::StandardPixmap); cached.
  QIcon themed(const char* name, int fallback) const;
  // Reads on a worker whether the rows from first on are folders, files or gone.
  void learnKinds(std::size_t first);
  void kindsLearned(const std::vector<std::pair<std::string, Kind>>& learned);
  // The rows the controller no longer has, when it has only removed some: in descending order.
  std::optional<std::vector<std::size_t>> removedRows() const;

  const SourceListController& controller_;
  QString rootLabel_;
  QMimeDatabase mimeTypes_;
  std::vector<Row> rows_;
  // Not Qt's own pool, which painting waits on: a stat on a stuck mount may hold its thread.
  std::unique_ptr<QThreadPool> statPool_;
  std::unordered_map<std::string, Kind> kinds_;  // by expanded path
  mutable QHash<QString, QIcon> iconsByType_;    // theme lookups are slow; types are few
};

}  // namespace korvane::app
