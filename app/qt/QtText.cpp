/*
 * Converts the program's byte strings for Qt and back, as UTF-8 for display and in the file name
 * encoding for paths.
 */
#include "app/qt/QtText.h"

#include <QFile>

#include "platform/base/StringTable.h"

namespace korvane::app {

QString qtText(const char* key) { return QString::fromStdString(strings::text(key)); }

QString qtString(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string pathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace korvane::app
