#pragma once
// The small window that shows a listed file's full path beside its row: a
// rounded box of fixed width with an arrow on its left pointing at the row,
// growing in height until the wrapped path fits. It belongs to the
// infected-items window and closes with it.
#include <QWidget>

class QLabel;

namespace korvane::monitor {

class FloatingPathWindow final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 320;
  static constexpr int kArrowBase = 20;
  static constexpr int kArrowHeight = 16;
  static constexpr int kDistance = 10;  // from the cell it points at

  explicit FloatingPathWindow(QWidget* owner);

  // Shows text with the arrow's tip kDistance to the right of anchor (global).
  void showPath(const QString& text, QPoint anchor);
  QString path() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* label_;
  QString path_;
};

}  // namespace korvane::monitor
