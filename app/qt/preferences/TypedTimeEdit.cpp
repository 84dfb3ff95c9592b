#include "app/qt/preferences/TypedTimeEdit.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace korvane::app {

TypedTimeEdit::TypedTimeEdit(QWidget* parent) : QTimeEdit(parent) { setDisplayFormat(QStringLiteral("HH:mm")); }

void TypedTimeEdit::keyPressEvent(QKeyEvent* event) {
  const QString typed = event->text();
  QLineEdit* line = lineEdit();
  if (typed.size() == 1 && typed.front().isDigit() && !line->hasSelectedText()) {
    const int at = line->cursorPosition();
    const QString shown = line->text();
    // At the start of a part: the digit begins a new value for it.
    if (at == 0 || (at <= shown.size() && shown.at(at - 1) == QLatin1Char(':'))) setSelectedSection(currentSection());
  }
  QTimeEdit::keyPressEvent(event);
}

}  // namespace korvane::app
