/*
 * Gives the view its cells from rows_ and writes changes to list_, which works on the session.
 * columnAt() turns a column number into its meaning for the list's kind and fieldOf() into the
 * dictionary key behind it, so the two must keep the same column order. Rows are passed to the
 * list by number, which is why a cell edit first checks that both hold the same entries. After a
 * cell edit rows_ is copied again and one cell announced; a drop goes through reload() and its
 * full reset.
 */
#include "app/qt/preferences/PreferenceListModel.h"

#include "desktop/LiteralToolTip.h"

#include <QMimeData>

#include "app/logic/sources/SourceItems.h"
#include "app/qt/QtText.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/VisibleText.h"
#include "platform/plist/PathValue.h"

namespace korvane::app {
namespace keys = core::keys;
namespace {

const QString kUriList = QStringLiteral("text/uri-list");

// Null means the column has no field to edit: the folder column of watched folders and every
// column of scheduled paths. setData() refuses such a column.
const char* fieldOf(int column, PreferenceList::Kind kind) {
  if (kind == PreferenceList::Kind::WatchedFolders) return column == 1 ? keys::kWatchSubdirs : nullptr;
  if (kind != PreferenceList::Kind::Exclusions) return nullptr;
  switch (column) {
    case 0: return keys::kExcludeEnabled;
    case 1: return keys::kExcludePattern;
    case 2: return keys::kExcludeRegEx;
    case 3: return keys::kExcludeComments;
    default: return nullptr;
  }
}

}  // namespace

PreferenceListModel::PreferenceListModel(std::shared_ptr<prefs::EditSession> session, int columnCount, QObject* parent)
    : QAbstractTableModel(parent), list_(std::move(session), columnCount), rows_(list_.entries()), columns_(columnCount) {
  // Exclusions have four columns whatever count was passed in.
  if (list_.kind() == PreferenceList::Kind::Exclusions) columns_ = 4;
}

void PreferenceListModel::reload() {
  plist::Array now = list_.entries();
  // Equal rows send no reset, so an open cell editor, the selection and the scroll position
  // survive a needless reload.
  if (now == rows_) return;
  // Listeners to modelAboutToBeReset still read the old rows here, so rows_ may change only after
  // this call.
  beginResetModel();
  rows_ = std::move(now);
  endResetModel();
}

bool PreferenceListModel::isCurrent() const { return list_.entries() == rows_; }

// The pointer leads into rows_ and holds only until the next reload or successful edit. A row out
// of range gives null.
const plist::Value* PreferenceListModel::entryAt(int row) const {
  return row >= 0 && static_cast<std::size_t>(row) < rows_.size() ? &rows_[static_cast<std::size_t>(row)] : nullptr;
}

PreferenceListModel::Column PreferenceListModel::columnAt(int column) const {
  switch (list_.kind()) {
    case PreferenceList::Kind::ScheduledPaths: return Column::Path;
    case PreferenceList::Kind::WatchedFolders: return column == 0 ? Column::Path : Column::Subfolders;
    case PreferenceList::Kind::Exclusions: break;
  }
  static constexpr Column exclusionColumns[] = {Column::Enabled, Column::Pattern, Column::RegEx, Column::Comment};
  // Numbers outside the table are clamped: -1 gives Enabled and 7 gives Comment.
  return exclusionColumns[std::clamp(column, 0, 3)];
}

int PreferenceListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int PreferenceListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant PreferenceListModel::data(const QModelIndex& index, int role) const {
  const plist::Value* entry = index.isValid() ? entryAt(index.row()) : nullptr;
  if (entry == nullptr) return {};
  const Column column = columnAt(index.column());
  const bool isCheck = column == Column::Subfolders || column == Column::Enabled || column == Column::RegEx;
  if (isCheck) {
    // Only the check state is answered, so no text appears beside the box.
    if (role != Qt::CheckStateRole) return {};
    const auto value = PreferenceList::fieldOfEntry(*entry, fieldOf(index.column(), list_.kind()));
    // An entry without the field shows as unchecked.
    return value && value->boolValue() ? Qt::Checked : Qt::Unchecked;
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole)
    return {};
  if (column == Column::Comment) {
    const auto note = PreferenceList::fieldOfEntry(*entry, keys::kExcludeComments);
    const QString text = note && note->string() ? qtString(*note->string()) : QString();
    return role == Qt::ToolTipRole ? QVariant(desktop::literalToolTip(text)) : QVariant(text);
  }
  const auto path = list_.pathOfEntry(*entry);
  // The placeholder is for showing only. An editor gets an empty value, so the placeholder cannot
  // be stored as a pattern.
  if (!path) return role == Qt::EditRole ? QVariant() : QVariant(qtText("PREFS_LIST_ENTRY_UNREADABLE"));
  // What the user typed is edited as typed; what shows escapes bytes a screen cannot.
  if (role == Qt::EditRole) return qtString(*path);
  const QString shown = qtString(text::visibleText(*path));
  return role == Qt::ToolTipRole ? QVariant(desktop::literalToolTip(shown)) : QVariant(shown);
}

QVariant PreferenceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (columnAt(section)) {
    case Column::Path:
      return qtText(list_.kind() == PreferenceList::Kind::WatchedFolders ? "PREFS_COLUMN_FOLDER" : "PREFS_COLUMN_PATH");
    case Column::Subfolders: return qtText("PREFS_COLUMN_SUBFOLDERS");
    case Column::Enabled: return qtText("PREFS_COLUMN_ENABLED");
    case Column::Pattern: return qtText("PREFS_COLUMN_PATTERN");
    case Column::RegEx: return qtText("PREFS_COLUMN_REGEX");
    case Column::Comment: return qtText("PREFS_COLUMN_COMMENT");
  }
  return {};
}

Qt::ItemFlags PreferenceListModel::flags(const QModelIndex& index) const {
  // The invalid index stands for the empty area around the rows, which has to take drops too,
  // above all while the list is empty.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  // A drop on a row counts too (watched folders go in at that row).
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
  const plist::Value* entry = entryAt(index.row());
  // An entry that is no dictionary has no fields to change, but it stays selectable so that it can
  // be removed.
  if (entry == nullptr || entry->dictionary() == nullptr) return flags;
  switch (columnAt(index.column())) {
    case Column::Subfolders:
    case Column::Enabled:
    case Column::RegEx: return flags | Qt::ItemIsUserCheckable;
    case Column::Pattern:
    case Column::Comment: return flags | Qt::ItemIsEditable;
    case Column::Path: return flags;
  }
  return flags;
}

bool PreferenceListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || entryAt(index.row()) == nullptr) return false;
  const char* field = fieldOf(index.column(), list_.kind());
  if (field == nullptr) return false;
  if (!isCurrent()) {
    // The row edited may be another one by now: the edit is dropped and the
    // list shown as it is, once the view is done with its editor.
    QMetaObject::invokeMethod(this, &PreferenceListModel::reload, Qt::QueuedConnection);
    return false;
  }
  const auto row = static_cast<std::size_t>(index.row());
  const Column column = columnAt(index.column());
  bool changed = false;
  // Path columns have already left through the null field, so a column that is neither pattern nor
  // note is a check box here.
  if (role == Qt::CheckStateRole && column != Column::Pattern && column != Column::Comment) {
    changed = list_.setField(row, field, plist::Value(value.toInt() == Qt::Checked));
  } else if (role == Qt::EditRole && (column == Column::Pattern || column == Column::Comment)) {
    // The editor shows what is stored as text (bytes that are not UTF-8 as
    // U+FFFD): text left as shown is no edit, so the stored bytes stay exact.
    if (value.toString() == data(index, Qt::EditRole).toString()) return true;
    // A stored byte FF shows as U+FFFD; writing unchanged text back would replace it with the
    // three bytes EF BF BD.
    const QString typed = value.toString();
    // A pattern is stored as a path value made from its bytes, a note as a plain UTF-8 string.
    changed = list_.setField(
        row, field, column == Column::Pattern ? plist::pathValue(pathBytes(typed)) : plist::Value(typed.toStdString()));
  }
  if (changed) {
    // Without this copy isCurrent() would turn false through our own edit and the next one would
    // be refused. The lists were equal before, so announcing this cell is enough and the selection
    // stays.
    rows_ = list_.entries();
    emit dataChanged(index, index);
  }
  return changed;
}

QStringList PreferenceListModel::mimeTypes() const { return {kUriList}; }

Qt::DropActions PreferenceListModel::supportedDropActions() const { return Qt::CopyAction; }

std::vector<std::string> PreferenceListModel::droppedPaths(const QMimeData* data) {
  if (data == nullptr || !data->hasFormat(kUriList)) return {};
  const QByteArray bytes = data->data(kUriList);
  return source_items::pathsOfUriList(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

bool PreferenceListModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                          const QModelIndex&) const {
  // Asked while the drag is still moving, so it only judges the paths and changes nothing.
  return action != Qt::IgnoreAction && PreferenceList::validateDrop(droppedPaths(data));
}

bool PreferenceListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                       const QModelIndex& parent) {
  if (action == Qt::IgnoreAction) return false;
  // A drop between rows 1 and 2 comes with row 2 and gives 2. A drop on row 1 comes with row -1
  // and that row as parent, and gives 1. A drop in the empty area has neither, and the position
  // stays unset.
  std::optional<std::size_t> at;
  if (row >= 0)
    at = static_cast<std::size_t>(row);
  else if (parent.isValid())
    at = static_cast<std::size_t>(parent.row());
  if (!list_.acceptDrop(droppedPaths(data), at)) return false;
  reload();
  return true;
}

}  // namespace korvane::app
