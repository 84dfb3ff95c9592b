#pragma once
// The small window that shows a list row's full path beside the row, with
// the text selectable for copying. It closes on a click elsewhere, on Escape,
// and when the list changes.
#include <QFrame>

class QAbstractItemView;
class QLabel;

namespace korvane::app {

class FloatingPathWindow final : public QFrame {
  Q_OBJECT
 public:
  explicit FloatingPathWindow(QWidget* parent);

  // path: the text to show (already made readable).
  void showPath(QAbstractItemView& list, int row, const QString& path);
  QString shownPath() const;

 private:
  QLabel* text_ = nullptr;
};

}  // namespace korvane::app
