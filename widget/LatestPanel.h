#pragma once
// The status panel: a small frameless window with the three rows and their log
// buttons. It shows what TodayViewController tells it and forwards the buttons.
#include <QFrame>
#include <QPoint>
#include <QStyle>
#include <memory>

#include "widget/TodayView.h"
#include "widget/TodayViewController.h"
#include "widget/XdgOpen.h"

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

namespace korvane::widget {

class ChangeWatcher;

class LatestPanel : public QFrame, public TodayView {
  Q_OBJECT

 public:
  LatestPanel(LogLocations locations, std::shared_ptr<prefs::DomainStore> store, QWidget* parent = nullptr);
  ~LatestPanel() override;

  void setKeptOnTop(bool onTop);
  void refresh();

  // TodayView
  void setLatestUpdateText(const std::string& text) override;
  void setLatestScheduleText(const std::string& text) override;
  void setLatestScanText(const std::string& text) override;
  void setLatestScanRed(bool red) override;
  double latestScheduleTextHeight() const override;
  double latestScanTextHeight() const override;
  void setPreScheduledScanSpace(double points) override;
  void setScheduledScanHeight(double points) override;
  void setSentryScanHeight(double points) override;
  void removeScheduledScanParts() override;
  void restoreScheduledScanParts() override;
  void beep() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QWidget* makeTitleBar();
  QToolButton* makeIconButton(const char* name, QStyle::StandardPixmap icon, const char* nameKey,
                              const char* tooltipKey);
  QWidget* makeRow(QLabel* label, QPushButton* button);

  XdgOpener* opener_;  // before controller_: the controller hands it files
  TodayViewController controller_;
  QLabel* latestUpdateLabel_;
  QLabel* latestScheduleLabel_;
  QLabel* latestScanLabel_;
  QPushButton* updateLogButton_;
  QPushButton* scheduledScanLogButton_;
  QPushButton* sentryScanLogButton_;
  QFrame* scheduledScanPOSTdividingLine_;
  QWidget* preScheduledScanSpace_;
  QWidget* scheduledScanRow_;
  QWidget* sentryScanRow_;
  QToolButton* pinButton_;
  ChangeWatcher* watcher_;
  // Set while the window is dragged by hand (where the window system cannot move it).
  std::optional<QPoint> dragOffset_;
};

}  // namespace korvane::widget
