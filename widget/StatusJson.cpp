/*
 * Turns the rows into a compact JSON object with a closing line break.
 */
#include "widget/StatusJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace korvane::widget {
namespace {
QJsonValue jsonText(const std::string& text) {
  // The explicit size keeps text after a NUL byte.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

std::string statusJson(const StatusRows& rows) {
  // QJsonObject sorts its keys, so the order of the inserts does not decide the output.
  QJsonObject object;
  object.insert(QStringLiteral("defs"), jsonText(rows.defs));
  object.insert(QStringLiteral("schedule"), rows.schedule ? jsonText(*rows.schedule) : QJsonValue(QJsonValue::Null));
  object.insert(QStringLiteral("monitor"), jsonText(rows.monitor));
  object.insert(QStringLiteral("malware"), rows.malware);
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

}  // namespace korvane::widget
