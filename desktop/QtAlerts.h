#pragma once
// Alerts as QMessageBox: a sheet is a window-modal box on the given window
// (application-modal when there is none); Escape, and closing the box,
// choose the alert's safe answer.
#include <QPointer>
#include <QWidget>

#include "desktop/ports/Alerts.h"

class QMessageBox;

namespace korvane::desktop {

class QtAlerts final : public Alerts {
 public:
  explicit QtAlerts(QWidget* sheetWindow = nullptr);

  void setSheetWindow(QWidget* window) { sheetWindow_ = window; }

  int runModal(const Alert& alert) override;
  void beginSheet(const Alert& alert, Answer answer) override;

  // The box for an alert, with a function that maps its clicked button to the result.
  static QMessageBox* makeBox(const Alert& alert, QWidget* parent);
  static int resultOf(QMessageBox* box);

 private:
  QPointer<QWidget> sheetWindow_;
};

}  // namespace korvane::desktop
