#pragma once
// The status line under the window: one line of plain text that changes many
// times a second during a scan. Its size depends on the font only, never on
// the text, so a new file name neither widens the window nor costs a layout
// of the whole name each time the status bar asks for the label's size. A
// name too long for the line loses its middle, so the file's own name shows.
#include <QLabel>
#include <QRect>
#include <QString>
#include <QSize>

namespace korvane::app {

class StatusLineLabel : public QLabel {
 public:
  explicit StatusLineLabel(QWidget* parent = nullptr);

  // The text as the line shows it at its present width.
  QString shownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QSize lineSize() const;
  QRect textArea() const;

  mutable QSize cachedLineSize_;
};

}  // namespace korvane::app
