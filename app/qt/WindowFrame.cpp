/*
 * Carries the main window's geometry and the states of its two splitters between Qt byte arrays
 * and plist data values, one preference key for each. The three values are independent, so a
 * missing one does not hold back the others.
 */
#include "app/qt/WindowFrame.h"

#include <QSplitter>

#include "app/qt/MainWindow.h"
#include "core/controller/KVUtils.h"

namespace korvane::app {
namespace {

// An absent value and one that is not data both give an empty array, which restore() takes as
// nothing to apply.
QByteArray bytesOf(const std::optional<plist::Value>& value) {
  const plist::Data* data = value ? value->get<plist::Data>() : nullptr;
  if (data == nullptr) return {};
  // The constructor copies the bytes, so the result outlives the temporary preference value.
  return QByteArray(reinterpret_cast<const char*>(data->data()), static_cast<qsizetype>(data->size()));
}

plist::Value valueOf(const QByteArray& bytes) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.constData());
  return plist::Value(plist::Data(begin, begin + bytes.size()));
}

}  // namespace

void WindowFrame::restore(MainWindow& window, core::KVUtils& utils) {
  const QByteArray geometry = bytesOf(utils.readPreferenceForKey(kGeometryKey));
  if (!geometry.isEmpty()) window.restoreGeometry(geometry);
  const QByteArray split = bytesOf(utils.readPreferenceForKey(kSplitKey));
  if (!split.isEmpty()) window.splitter()->restoreState(split);
  const QByteArray results = bytesOf(utils.readPreferenceForKey(kResultsSplitKey));
  if (!results.isEmpty()) window.resultsSplitter()->restoreState(results);
}

void WindowFrame::remember(const MainWindow& window, core::KVUtils& utils) {
  utils.setPreference(valueOf(window.saveGeometry()), kGeometryKey);
  utils.setPreference(valueOf(window.splitter()->saveState()), kSplitKey);
  utils.setPreference(valueOf(window.resultsSplitter()->saveState()), kResultsSplitKey);
}

}  // namespace korvane::app
