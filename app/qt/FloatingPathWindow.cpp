/*
 * Shows one path in a popup frame placed just under the cell of its list row. showPath() may be
 * called again for another row: it hides the frame, sets the text, measures it, moves the frame
 * within the screen and shows it.
 */
#include "app/qt/FloatingPathWindow.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>

#include "app/qt/QtText.h"

namespace korvane::app {

FloatingPathWindow::FloatingPathWindow(QWidget* parent) : QFrame(parent, Qt::Popup) {
  setObjectName(QStringLiteral("floatingPath"));
  setAccessibleName(qtText("FLOATING_PATH_NAME"));
  setFrameShape(QFrame::StyledPanel);
  text_ = new QLabel(this);
  text_->setObjectName(QStringLiteral("floatingPathText"));
  text_->setAccessibleName(qtText("FLOATING_PATH_NAME"));
  text_->setTextFormat(Qt::PlainText);  // a file name is never markup
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text_->setWordWrap(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->addWidget(text_);
}

void FloatingPathWindow::showPath(QAbstractItemView& list, int row, const QString& path) {
  hide();
  text_->setText(path);
  text_->setAccessibleDescription(path);
  const QModelIndex index = list.model() ? list.model()->index(row, 0) : QModelIndex();
  // Scrolling comes before visualRect(), which gives an empty rectangle for a row outside the
  // view.
  list.scrollTo(index);
  const QRect cell = list.visualRect(index);
  // Beside the row, kept on the screen, never wider than the screen's half.
  const QRect screen = list.screen() ? list.screen()->availableGeometry() : QRect();
  setMaximumWidth(screen.isValid() ? screen.width() / 2 : 800);
  // The size must be settled before the clamping below, which uses width() and height().
  adjustSize();
  QPoint at = list.viewport()->mapToGlobal(QPoint(cell.left() + 16, cell.bottom() + 2));
  if (screen.isValid()) {
    // With a screen from 0 to 1919 and a frame 400 wide, a left edge at 1700 moves to 1519. The
    // inner max keeps the upper bound from falling below the lower one, which std::clamp does not
    // allow.
    at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() - width())));
    at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() - height())));
  }
  move(at);
  show();
}

QString FloatingPathWindow::shownPath() const { return isVisible() ? text_->text() : QString(); }

}  // namespace korvane::app
