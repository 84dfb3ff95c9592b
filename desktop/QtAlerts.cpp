/*
 * Shows an alert as a message box, either blocking until it is answered or as a sheet that reports
 * through a callback. Both ways build the box in makeBox, which stamps each button with its result
 * code, and read the answer in resultOf, so button order and labels play no part in the result.
 */
#include "desktop/QtAlerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace korvane::desktop {
namespace {

const char* kResultProperty = "korvaneAlertResult";

QPushButton* addButton(QMessageBox* box, const std::string& text, QMessageBox::ButtonRole role, int result) {
  QPushButton* button = box->addButton(QString::fromStdString(text), role);
  button->setProperty(kResultProperty, result);
  return button;
}

}  // namespace

QtAlerts::QtAlerts(QWidget* sheetWindow) : sheetWindow_(sheetWindow) {}

QMessageBox* QtAlerts::makeBox(const Alert& alert, QWidget* parent) {
  auto* box = new QMessageBox(parent);
  box->setIcon(QMessageBox::Warning);
  box->setText(QString::fromStdString(alert.title));
  box->setInformativeText(QString::fromStdString(alert.message));
  QPushButton* defaultButton = addButton(box, alert.defaultButton.empty() ? std::string("OK") : alert.defaultButton,
                                         QMessageBox::AcceptRole, alert_result::kDefault);
  QPushButton* alternate = nullptr;
  QPushButton* other = nullptr;
  if (alert.alternateButton)
    alternate = addButton(box, *alert.alternateButton, QMessageBox::RejectRole, alert_result::kAlternate);
  if (alert.otherButton) other = addButton(box, *alert.otherButton, QMessageBox::DestructiveRole, alert_result::kOther);
  box->setDefaultButton(defaultButton);
  // Escape and closing the window give the alert's safe answer. If that answer names a button the
  // alert does not have, the default button takes the role, so the box can be dismissed even with
  // a single button.
  QPushButton* escape = defaultButton;
  if (alert.safeAnswer() == alert_result::kAlternate && alternate) escape = alternate;
  if (alert.safeAnswer() == alert_result::kOther && other) escape = other;
  box->setEscapeButton(escape);
  return box;
}

int QtAlerts::resultOf(QMessageBox* box) {
  QAbstractButton* clicked = box->clickedButton();
  // With no button recorded as clicked, the dismissal counts as the escape button.
  if (clicked == nullptr) clicked = box->escapeButton();
  if (clicked == nullptr) return alert_result::kDefault;
  return clicked->property(kResultProperty).toInt();
}

int QtAlerts::runModal(const Alert& alert) {
  QMessageBox* box = makeBox(alert, nullptr);
  box->setWindowModality(Qt::ApplicationModal);
  box->raise();
  box->activateWindow();
  box->exec();
  int result = resultOf(box);
  // The box has no parent, so it is freed here, after its result has been read.
  delete box;
  return result;
}

void QtAlerts::beginSheet(const Alert& alert, Answer answer) {
  QMessageBox* box = makeBox(alert, sheetWindow_);
  box->setWindowModality(sheetWindow_ ? Qt::WindowModal : Qt::ApplicationModal);
  // The box is still emitting this signal, so it is deleted later, from the event loop; that also
  // keeps the captured answer alive while it runs. The result is read first, and the callback gets
  // only the number.
  QObject::connect(box, &QMessageBox::finished, box, [box, answer = std::move(answer)](int) {
    int result = resultOf(box);
    box->deleteLater();
    if (answer) answer(result);
  });
  box->open();
}

}  // namespace korvane::desktop
