#include "app/qt/SourceListModel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStyle>
#include <QMimeData>
#include <QPointer>
#include <QThreadPool>

#include <sys/stat.h>

#include "app/logic/sources/SourceListController.h"
#include "app/qt/QtText.h"
#include "platform/base/Paths.h"
#include "platform/fs/MountTable.h"
#include "platform/fs/VolumeInfo.h"

namespace korvane::app {
namespace {

const QString kUriList = QStringLiteral("text/uri-list");

}  // namespace

QIcon SourceListModel::themed(const char* name, int fallback) const {
  const QString key = QString::fromLatin1(name);
  auto cached = iconsByType_.constFind(key);
  if (cached != iconsByType_.constEnd()) return *cached;
  const QIcon icon = QIcon::fromTheme(
      key, QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(fallback)));
  iconsByType_.insert(key, icon);
  return icon;
}

SourceListModel::SourceListModel(const SourceListController& controller, QString rootLabel, QObject* parent)
    : QAbstractListModel(parent), controller_(controller), rootLabel_(std::move(rootLabel)) {
  learnKinds();
}

SourceListModel::~SourceListModel() = default;

QString SourceListModel::rootFileSystemLabel() {
  for (const fs::MountEntry& entry : fs::MountTable::read()) {
    if (entry.mountPoint != "/") continue;
    const std::string name = fs::VolumeInfo::identify(entry).name;
    if (!name.empty() && name != "/") return qtString(name);
  }
  return qtText("ROOT_FILE_SYSTEM");
}

int SourceListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(controller_.count());
}

QVariant SourceListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= controller_.count()) return {};
  const SourceItem& item = controller_.item(static_cast<std::size_t>(index.row()));
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      if (!item.readable()) return qtText("SOURCE_ITEM_UNREADABLE");
      return qtString(source_items::displayName(*item.name, rootLabel_.toStdString()));
    case Qt::ToolTipRole: return qtString(controller_.toolTip(static_cast<std::size_t>(index.row())));
    case Qt::DecorationRole: return iconFor(index.row());
    default: return {};
  }
}

QIcon SourceListModel::iconFor(int row) const {
  const SourceItem& item = controller_.item(static_cast<std::size_t>(row));
  if (!item.readable()) return themed("dialog-warning", QStyle::SP_MessageBoxWarning);
  const std::string path = paths::expandTilde(*item.name);
  if (path == "/") return themed("drive-harddisk", QStyle::SP_DriveHDIcon);
  if (path == paths::homeFolder()) return themed("user-home", QStyle::SP_DirHomeIcon);
  const auto known = kinds_.find(path);
  const Kind kind = known == kinds_.end() ? Kind::Unknown : known->second;
  if (kind == Kind::Folder) return themed("folder", QStyle::SP_DirIcon);
  if (kind == Kind::Missing) return themed("dialog-question", QStyle::SP_MessageBoxQuestion);
  // By name alone: no read of the file on this thread.
  const QMimeType type = mimeTypes_.mimeTypeForFile(qtString(path), QMimeDatabase::MatchExtension);
  auto cached = iconsByType_.constFind(type.name());
  if (cached != iconsByType_.constEnd()) return *cached;
  QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
  if (icon.isNull()) icon = themed("text-x-generic", QStyle::SP_FileIcon);
  iconsByType_.insert(type.name(), icon);
  return icon;
}

void SourceListModel::learnKinds() {
  std::vector<std::string> unknown;
  for (const SourceItem& item : controller_.items()) {
    if (!item.readable()) continue;
    std::string path = paths::expandTilde(*item.name);
    if (!kinds_.contains(path)) unknown.push_back(std::move(path));
  }
  if (unknown.empty()) return;
  for (const std::string& path : unknown) kinds_[path] = Kind::Unknown;
  QPointer<SourceListModel> self(this);
  QThreadPool::globalInstance()->start([self, unknown = std::move(unknown)] {
    auto learned = std::make_shared<std::vector<std::pair<std::string, Kind>>>();
    for (const std::string& path : unknown) {
      struct stat facts {};
      const Kind kind = ::stat(path.c_str(), &facts) != 0 ? Kind::Missing
                        : S_ISDIR(facts.st_mode)          ? Kind::Folder
                                                          : Kind::File;
      learned->emplace_back(path, kind);
    }
    // The answer is delivered through the application object, so this thread never touches the model.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, learned] {
          if (!self) return;
          for (const auto& [path, kind] : *learned) self->kinds_[path] = kind;
          if (self->rowCount() > 0)
            emit self->dataChanged(self->index(0), self->index(self->rowCount() - 1), {Qt::DecorationRole});
        },
        Qt::QueuedConnection);
  });
}

void SourceListModel::reload() {
  beginResetModel();
  endResetModel();
  learnKinds();
}

Qt::ItemFlags SourceListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractListModel::flags(index);
  return index.isValid() ? flags : flags | Qt::ItemIsDropEnabled;
}

QStringList SourceListModel::mimeTypes() const { return {kUriList}; }

Qt::DropActions SourceListModel::supportedDropActions() const { return Qt::CopyAction; }

bool SourceListModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const {
  return data != nullptr && data->hasFormat(kUriList);
}

bool SourceListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int, int, const QModelIndex&) {
  if (data == nullptr || action == Qt::IgnoreAction || !data->hasFormat(kUriList)) return false;
  const QByteArray list = data->data(kUriList);
  QList<QByteArray> dropped;
  for (const std::string& path : source_items::pathsOfUriList(std::string_view(list.constData(), list.size()))) {
    dropped.append(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
  }
  if (dropped.isEmpty()) return false;
  emit pathsDropped(dropped);
  return true;
}

}  // namespace korvane::app
