#pragma once
// The main window's layout: the source list on the left; on the right the
// console above the infected list; the status line and the progress bar at
// the bottom; a menu bar and a toolbar that the action table fills. It holds
// no rules: AppComposition connects it to the controller.
#include <QMainWindow>

#include <functional>

class QLabel;
class QListView;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTableView;
class QToolBar;

namespace korvane::app {

class MainWindow final : public QMainWindow {
  Q_OBJECT
 public:
  static constexpr int kMinimumSourcePaneWidth = 185;
  static constexpr int kMinimumRightPaneWidth = 136;
  // The divider between console and infected list stays this far inside the range the panes
  // themselves allow: 150 more on the console's side, 50 on the list's.
  static constexpr int kConsoleExtraHeight = 150;
  static constexpr int kInfectedListExtraHeight = 50;

  explicit MainWindow(QWidget* parent = nullptr);

  QListView* sourceView() const { return sourceView_; }
  QPushButton* addSourceButton() const { return addSourceButton_; }
  QPushButton* removeSourceButton() const { return removeSourceButton_; }
  QPlainTextEdit* console() const { return console_; }
  QTableView* infectedView() const { return infectedView_; }
  QLabel* statusLine() const { return statusLine_; }
  QProgressBar* progressBar() const { return progressBar_; }
  QSplitter* splitter() const { return splitter_; }
  QSplitter* resultsSplitter() const { return resultsSplitter_; }
  QToolBar* toolbar() const { return toolbar_; }
  // Whether a drop of files on the window is taken now (not while a scan or an update runs).
  void setDropGate(std::function<bool()> allowed) { dropAllowed_ = std::move(allowed); }

 signals:
  // The window is being closed by the user or the window manager.
  void closeRequested();
  // Files dropped on the window outside the source list, as bytes.
  void filesDropped(const QList<QByteArray>& paths);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QWidget* makeSourcePane();
  QWidget* makeResultsPane();
  QWidget* titled(QWidget* content, const char* titleKey);

  QListView* sourceView_ = nullptr;
  QPushButton* addSourceButton_ = nullptr;
  QPushButton* removeSourceButton_ = nullptr;
  QPlainTextEdit* console_ = nullptr;
  QTableView* infectedView_ = nullptr;
  QLabel* statusLine_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QSplitter* resultsSplitter_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  std::function<bool()> dropAllowed_;
};

}  // namespace korvane::app
