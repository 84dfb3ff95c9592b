#pragma once
// A time field ("HH:mm") whose digits, typed at the start of the hours or the
// minutes, replace that part as in the time fields of GNOME and KDE programs.
// A plain QTimeEdit inserts them before the old digits and then refuses the
// too-long result, so a typed "10" leaves "02:30" as it was.
#include <QTimeEdit>

namespace korvane::app {

class TypedTimeEdit final : public QTimeEdit {
  Q_OBJECT
 public:
  explicit TypedTimeEdit(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace korvane::app
