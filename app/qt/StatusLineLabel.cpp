/*
 * Paints one line of text, shortened in the middle to the width at hand. The size hints come from
 * lineSize, which caches its result until the font, the style or the contents rectangle changes.
 */
#include "app/qt/StatusLineLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace korvane::app {
namespace {

// Wide enough for a short message when the window is made narrow.
constexpr int kHintCharacters = 24;

}  // namespace

StatusLineLabel::StatusLineLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  // Ignored lets the layout give the label whatever width there is, without regard to the hint.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize StatusLineLabel::sizeHint() const { return lineSize(); }

// A minimum width of zero lets the window shrink below the hint.
QSize StatusLineLabel::minimumSizeHint() const { return {0, lineSize().height()}; }

QSize StatusLineLabel::lineSize() const {
  if (cachedLineSize_.isValid()) return cachedLineSize_;
  const QFontMetrics metrics = fontMetrics();
  const QMargins margins = contentsMargins();
  const int frame = 2 * margin();
  // At an average character width of 8 pixels the hint is 192 pixels plus margins.
  cachedLineSize_ = QSize(metrics.averageCharWidth() * kHintCharacters + margins.left() + margins.right() + frame,
                          metrics.height() + margins.top() + margins.bottom() + frame);
  return cachedLineSize_;
}

QRect StatusLineLabel::textArea() const {
  return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

QString StatusLineLabel::shownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideMiddle, textArea().width());
}

// Replaces QLabel's own painting, which would draw the full text; text() still returns it whole.
void StatusLineLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style()->drawItemText(&painter, textArea(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                        isEnabled(), shownText(), foregroundRole());
}

void StatusLineLabel::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
      // A default QSize is invalid, which makes lineSize measure again.
      cachedLineSize_ = QSize();
      updateGeometry();
      break;
    default: break;
  }
  QLabel::changeEvent(event);
}

}  // namespace korvane::app
