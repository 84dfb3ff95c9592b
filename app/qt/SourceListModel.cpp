/*
 * Keeps one row per controller item, with its expanded path, display text and an icon made on
 * first request. reload compares the rows with the controller's items and tells the view of an
 * append or a removal where it recognises one, and of a full reset otherwise. learnKinds sends new
 * paths to a worker thread; kindsLearned takes the answers back through the application's event
 * loop, stores them in kinds_ and has the affected rows redrawn. A drop leaves the rows alone and
 * goes out as pathsDropped.
 */
#include "app/qt/SourceListModel.h"

#include "desktop/LiteralToolTip.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStyle>
#include <QMimeData>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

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
  // iconFor stores icons in the same cache under MIME type names. Those contain a slash, as in
  // text/plain, so they don't collide with theme names such as folder.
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
  statPool_ = std::make_unique<QThreadPool>();
  // With one thread the batches run in the order they were queued, and a stat that hangs delays
  // later batches but not the window.
  statPool_->setMaxThreadCount(1);
  for (const SourceItem& item : controller_.items()) rows_.push_back(rowFor(item));
  learnKinds(0);
}

SourceListModel::~SourceListModel() {
  // Drops the batches that have not started. The running one gets 200 ms, after which the pool is
  // released, because destroying it would wait for the thread.
  statPool_->clear();
  // A stat stuck on a dead mount must not hold up quitting: its thread is left to the end of the process.
  if (!statPool_->waitForDone(200)) (void)statPool_.release();
}

QString SourceListModel::rootFileSystemLabel() {
  for (const fs::MountEntry& entry : fs::MountTable::read()) {
    if (entry.mountPoint != "/") continue;
    const std::string name = fs::VolumeInfo::identify(entry).name;
    if (!name.empty() && name != "/") return qtString(name);
  }
  return qtText("ROOT_FILE_SYSTEM");
}

int SourceListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

SourceListModel::Row SourceListModel::rowFor(const SourceItem& item) const {
  Row row;
  // Set before the early return, so that reload can match the rows of unreadable items as well.
  row.name = item.name;
  if (!item.readable()) {
    row.display = qtText("SOURCE_ITEM_UNREADABLE");
    return row;
  }
  row.path = paths::expandTilde(*item.name);
  // A kind learnt earlier survives a reset this way, and the rebuilt row shows its proper icon
  // without another stat.
  if (const auto known = kinds_.find(row.path); known != kinds_.end()) row.kind = known->second;
  row.display = qtString(source_items::displayName(*item.name, rootLabel_.toStdString()));
  return row;
}

QVariant SourceListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return row.display;
    case Qt::ToolTipRole:
      return desktop::literalToolTip(qtString(controller_.toolTip(static_cast<std::size_t>(index.row()))));
    case Qt::DecorationRole:
      if (row.icon.isNull()) row.icon = iconFor(row);
      return row.icon;
    default: return {};
  }
}

QIcon SourceListModel::iconFor(const Row& row) const {
  // The order matters: an unreadable item has no path to test, and the root and home folders keep
  // their own icons whatever the stat reports.
  if (!row.name) return themed("dialog-warning", QStyle::SP_MessageBoxWarning);
  const std::string& path = row.path;
  if (path == "/") return themed("drive-harddisk", QStyle::SP_DriveHDIcon);
  if (path == paths::homeFolder()) return themed("user-home", QStyle::SP_DirHomeIcon);
  const Kind kind = row.kind;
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

void SourceListModel::learnKinds(std::size_t first) {
  std::vector<std::string> unknown;
  for (std::size_t row = first; row < rows_.size(); ++row) {
    const std::string& path = rows_[row].path;
    if (!rows_[row].name || kinds_.contains(path)) continue;
    // Marks the path as asked for, so a second row with the same path, or another call before the
    // answer arrives, does not queue it again.
    kinds_[path] = Kind::Unknown;
    unknown.push_back(path);
  }
  if (unknown.empty()) return;
  // The model may be gone when the answer arrives. The worker only carries this pointer along; it
  // is tested in the queued call.
  QPointer<SourceListModel> self(this);
  statPool_->start([self, unknown = std::move(unknown)] {
    auto learned = std::make_shared<std::vector<std::pair<std::string, Kind>>>();
    for (const std::string& path : unknown) {
      struct stat facts {};
      // stat follows symbolic links, so a link to a folder counts as a folder. Any failure, a
      // denied permission included, counts as Missing.
      const Kind kind = ::stat(path.c_str(), &facts) != 0 ? Kind::Missing
                        : S_ISDIR(facts.st_mode)          ? Kind::Folder
                                                          : Kind::File;
      learned->emplace_back(path, kind);
    }
    // The answer is delivered through the application object, so this thread never touches the model.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, learned] {
          if (self) self->kindsLearned(*learned);
        },
        Qt::QueuedConnection);
  });
}

void SourceListModel::kindsLearned(const std::vector<std::pair<std::string, Kind>>& learned) {
  for (const auto& [path, kind] : learned) kinds_[path] = kind;
  // Only the rows whose icon changes are drawn again; a plain file keeps the icon of its name.
  std::size_t low = rows_.size();
  std::size_t high = 0;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    Row& shown = rows_[row];
    if (!shown.name || shown.kind != Kind::Unknown) continue;
    const auto known = kinds_.find(shown.path);
    if (known == kinds_.end() || known->second == Kind::Unknown) continue;
    shown.kind = known->second;
    if (shown.kind == Kind::File) continue;
    shown.icon = QIcon();
    low = std::min(low, row);
    high = std::max(high, row);
  }
  if (low <= high) {
    // One signal spans the whole range: if rows 2 and 7 change, the view is told of 2 to 7.
    emit dataChanged(index(static_cast<int>(low)), index(static_cast<int>(high)), {Qt::DecorationRole});
  }
}

std::optional<std::vector<std::size_t>> SourceListModel::removedRows() const {
  // Removal keeps the order of the rest, so the rows shown match the controller's in order but for the gaps.
  const std::vector<SourceItem>& items = controller_.items();
  std::vector<std::size_t> removed;
  // Rows A B C D against items A C: A and C match, B and D do not, so the result is 1, 3, returned
  // as 3, 1.
  std::size_t kept = 0;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (kept < items.size() && items[kept].name == rows_[row].name)
      ++kept;
    else
      removed.push_back(row);
  }
  // An item without a matching row means that something was added or moved too, and the caller
  // falls back to a reset.
  if (kept != items.size()) return std::nullopt;
  std::reverse(removed.begin(), removed.end());
  return removed;
}

void SourceListModel::reload() {
  const std::vector<SourceItem>& items = controller_.items();
  std::size_t same = 0;
  while (same < rows_.size() && same < items.size() && rows_[same].name == items[same].name) ++same;
  if (same == rows_.size() && same == items.size()) return;
  // Every row shown matched, so the new items all stand at the end. The last index given to
  // beginInsertRows is inclusive.
  if (same == rows_.size()) {
    beginInsertRows({}, static_cast<int>(same), static_cast<int>(items.size() - 1));
    for (std::size_t row = same; row < items.size(); ++row) rows_.push_back(rowFor(items[row]));
    endInsertRows();
    learnKinds(same);
    return;
  }
  if (items.size() < rows_.size()) {
    if (const std::optional<std::vector<std::size_t>> removed = removedRows()) {
      // Runs of neighbouring rows go at once, the highest first so the lower indices stay valid.
      for (std::size_t at = 0; at < removed->size();) {
        // With removed rows 5, 4, 2 the first pass takes 4 to 5 as one run and the second takes 2
        // alone.
        std::size_t last = (*removed)[at];
        std::size_t first = last;
        while (++at < removed->size() && (*removed)[at] == first - 1) first = (*removed)[at];
        beginRemoveRows({}, static_cast<int>(first), static_cast<int>(last));
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(first),
                    rows_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        endRemoveRows();
      }
      // Nothing to learn here, as a removal brings no new path.
      return;
    }
  }
  beginResetModel();
  rows_.clear();
  for (const SourceItem& item : items) rows_.push_back(rowFor(item));
  endResetModel();
  learnKinds(0);
}

Qt::ItemFlags SourceListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractListModel::flags(index);
  // Only the list itself, given as an invalid index, takes drops. A drop therefore has no target
  // row.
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
  // Without a usable path the drop is reported as not taken, and no signal goes out.
  if (dropped.isEmpty()) return false;
  emit pathsDropped(dropped);
  return true;
}

}  // namespace korvane::app
