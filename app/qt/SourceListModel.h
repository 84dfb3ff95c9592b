#pragma once
// The source list as a Qt model over its controller: the display name ("/"
// shown as the root file system's label), the expanded path as the tool tip,
// and an icon by file type. What the icon needs of the file system (folder or
// file, present or gone) is read on a worker thread, so a slow or stuck mount
// never holds up the window; rows show a generic icon until then.
#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>

#include <memory>
#include <unordered_map>

namespace korvane::app {

class SourceListController;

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
  QIcon iconFor(int row) const;
  // The theme's icon of that name, else the style's (a QStyle::StandardPixmap); cached.
  QIcon themed(const char* name, int fallback) const;
  void learnKinds();

  const SourceListController& controller_;
  QString rootLabel_;
  QMimeDatabase mimeTypes_;
  std::unordered_map<std::string, Kind> kinds_;  // by expanded path
  mutable QHash<QString, QIcon> iconsByType_;    // theme lookups are slow; types are few
};

}  // namespace korvane::app
