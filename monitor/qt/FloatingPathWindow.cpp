#include "monitor/qt/FloatingPathWindow.h"

#include <QLabel>

#include <algorithm>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "monitor/qt/CommandMenu.h"

namespace korvane::monitor {
namespace {
constexpr int kPadding = 8;
constexpr int kCorner = 6;
}  // namespace

// A tool-tip window: placed beside the row on X11 and as a popup of the window on Wayland,
// where a window cannot choose its own position.
FloatingPathWindow::FloatingPathWindow(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), label_(new QLabel(this)) {
  setObjectName(QStringLiteral("floatingPath"));
  setAccessibleName(localizedText("SHOW_PATH"));
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  label_->setObjectName(QStringLiteral("floatingPathText"));
  label_->setWordWrap(true);
  label_->setTextFormat(Qt::PlainText);  // a name is never markup
  label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kArrowHeight + kPadding, kPadding, kPadding, kPadding);
  layout->addWidget(label_);
  setFixedWidth(kWidth);
}

QString FloatingPathWindow::path() const { return path_; }

void FloatingPathWindow::showPath(const QString& text, QPoint anchor) {
  path_ = text;
  // A path has few spaces to break at: let it wrap after each folder too.
  QString shown = text;
  shown.replace(QLatin1Char('/'), QStringLiteral("/\u200b"));
  label_->setText(shown);
  label_->setAccessibleName(text);  // read as written, without the break opportunities
  const int textWidth = kWidth - kArrowHeight - 2 * kPadding;
  const int height = label_->heightForWidth(textWidth) + 2 * kPadding;
  setFixedHeight(std::max(height, kArrowBase + 2 * kCorner));
  move(anchor.x() + kDistance, anchor.y() - this->height() / 2);
  show();
  raise();
}

void FloatingPathWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(kArrowHeight, 0.5, width() - kArrowHeight - 0.5, height() - 1.0);
  const qreal middle = height() / 2.0;
  QPainterPath shape;
  shape.addRoundedRect(box, kCorner, kCorner);
  QPainterPath arrow;
  arrow.moveTo(0.5, middle);
  arrow.lineTo(kArrowHeight + 1, middle - kArrowBase / 2.0);
  arrow.lineTo(kArrowHeight + 1, middle + kArrowBase / 2.0);
  arrow.closeSubpath();
  shape = shape.united(arrow);
  painter.setPen(palette().color(QPalette::Mid));
  painter.setBrush(palette().color(QPalette::ToolTipBase));
  painter.drawPath(shape);
}

}  // namespace korvane::monitor
