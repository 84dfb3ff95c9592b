/*
 * Carries the controller's output to the main window's widgets and turns its sheets into message
 * boxes. Console text is buffered: appendToConsole gathers it, a one-shot timer fires and
 * flushConsole writes it, while the status line and the progress bar change at once. The source
 * model, the infected table and the icon are set after construction, and calls that need them do
 * nothing until then. beginSheet returns at once and delivers the chosen button later through its
 * callback.
 */
#include "app/qt/MainWindowViews.h"

#include <QAbstractButton>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>

#include <cmath>

#include "app/qt/ActionTable.h"
#include "app/qt/MainWindow.h"
#include "app/qt/QtText.h"
#include "app/qt/SourceListModel.h"
#include "desktop/QtAlerts.h"
#include "desktop/ports/ApplicationIcon.h"

namespace korvane::app {

MainWindowViews::MainWindowViews(MainWindow& window, ActionTable& actions) : window_(window), actions_(actions) {
  consoleTimer_.setSingleShot(true);
  consoleTimer_.setInterval(33);
  QObject::connect(&consoleTimer_, &QTimer::timeout, &window_, [this] { flushConsole(); });
}

MainWindowViews::~MainWindowViews() = default;

void MainWindowViews::setStatus(const std::string& text) {
  const QString shown = qtString(text).simplified();  // one line, whatever the engine printed
  window_.statusLine()->setText(shown);
  window_.statusLine()->setAccessibleDescription(shown);
}

void MainWindowViews::appendToConsole(const std::string& text) {
  pendingConsole_ += text;
  // A running timer is left alone: restarting it at each append would put the flush off for as
  // long as text keeps coming faster than the interval.
  if (!consoleTimer_.isActive()) consoleTimer_.start();
}

void MainWindowViews::flushConsole() {
  consoleTimer_.stop();
  if (pendingConsole_.empty()) return;
  QPlainTextEdit* console = window_.console();
  QScrollBar* bar = console->verticalScrollBar();
  // Read before the insert, since new text raises the maximum. A user who has scrolled up keeps
  // the place; otherwise the view follows the end.
  const bool atEnd = bar->value() == bar->maximum();
  QTextCursor cursor(console->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(qtString(pendingConsole_));
  pendingConsole_.clear();
  if (atEnd) bar->setValue(bar->maximum());
}

void MainWindowViews::clearConsole() {
  // Text still waiting is dropped too, or it would turn up in the console after the clear.
  consoleTimer_.stop();
  pendingConsole_.clear();
  window_.console()->clear();
}

void MainWindowViews::setProgress(const ProgressState& state) {
  QProgressBar* bar = window_.progressBar();
  if (state.indeterminate && state.animating) {
    bar->setRange(0, 0);  // Qt's busy indicator
    return;
  }
  const double span = state.maximum - state.minimum;
  // With a range of 0 to 200, a value of 50 gives 0.25 and so 250 of 1000. An empty or reversed
  // range counts as 0, which avoids a division by zero.
  const double fraction = span > 0 ? (state.value - state.minimum) / span : 0;
  bar->setRange(0, 1000);
  bar->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
}

void MainWindowViews::revalidateCommands() { actions_.revalidate(); }

void MainWindowViews::restoreApplicationIcon() {
  if (icon_) icon_->showStandardIcon();
}

void MainWindowViews::clearInfectedSelection() {
  if (infectedTable_) infectedTable_->clearInfectedSelection();
}

void MainWindowViews::putOnClipboard(const std::string& text) {
  if (infectedTable_) infectedTable_->putOnClipboard(text);
}

void MainWindowViews::reloadSourceTable() {
  if (model_) model_->reload();
}

void MainWindowViews::selectSourceRows(const std::vector<std::size_t>& rows) {
  QListView* view = window_.sourceView();
  QItemSelectionModel* selection = view->selectionModel();
  if (selection == nullptr || view->model() == nullptr) return;
  QItemSelection wanted;
  for (std::size_t row : rows) {
    const QModelIndex index = view->model()->index(static_cast<int>(row), 0);
    if (index.isValid()) wanted.select(index, index);
  }
  // One call for all rows, so the view sees a single change of selection. An empty list of rows
  // clears it.
  selection->select(wanted, QItemSelectionModel::ClearAndSelect);
  if (!rows.empty()) view->scrollTo(view->model()->index(static_cast<int>(rows.back()), 0));
}

void MainWindowViews::setRemoveButtonEnabled(bool enabled) {
  window_.removeSourceButton()->setEnabled(enabled);
  actions_.revalidate();
}

void MainWindowViews::beginSheet(const Sheet& sheet, Answer answer) {
  const desktop::Alert alert{sheet.message, sheet.informativeText, sheet.defaultButton, sheet.alternateButton,
                             sheet.otherButton};
  QMessageBox* box = desktop::QtAlerts::makeBox(alert, &window_);
  box->setObjectName(QString::fromStdString(sheet.tag));
  box->setAccessibleName(QString::fromStdString(sheet.tag));
  box->setWindowModality(Qt::WindowModal);
  for (QAbstractButton* button : box->buttons()) button->setAccessibleName(button->text());
  QObject::connect(box, &QMessageBox::finished, box, [this, box, answer = std::move(answer)](int) {
    const int result = desktop::QtAlerts::resultOf(box);
    // The box is still emitting this signal, so it is deleted later, from the event loop, and its
    // result is read first.
    box->deleteLater();
    window_.activateWindow();  // the main window is the key window again
    if (answer) answer(result);
  });
  box->open();
}

}  // namespace korvane::app
