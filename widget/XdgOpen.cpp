#include "widget/XdgOpen.h"

#include "widget/Utf8Text.h"

#include <QProcess>
#include <QStringList>

namespace korvane::widget {

bool openWithXdgOpen(const std::string& absolutePath) {
  const QByteArray bytes = QByteArray::fromStdString(absolutePath);
  const QString argument = utf8::isValid(absolutePath)
                               ? QString::fromUtf8(bytes)
                               : QStringLiteral("file://") + QString::fromLatin1(bytes.toPercentEncoding("/"));
  return QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{argument});
}

}  // namespace korvane::widget
