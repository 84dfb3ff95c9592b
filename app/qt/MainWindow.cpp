/*
 * Builds the main window and turns its window events into signals. A horizontal splitter holds the
 * source list on the left and, on the right, a second splitter with the console above the infected
 * list; the toolbar sits outside them and the status bar carries the status line and progress bar.
 * The views are made here without models and kept in members for other code to fill. Closing the
 * window and dropping files on it change nothing here: they are passed on as closeRequested and
 * filesDropped, the latter only if dropAllowed_ is unset or agrees.
 */
#include "app/qt/MainWindow.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/logic/sources/SourceItems.h"
#include "desktop/AccessibleNames.h"
#include "app/qt/QtText.h"
#include "app/qt/StatusLineLabel.h"

namespace korvane::app {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Korvane"));
  setAccessibleName(qtText("MAIN_WINDOW_TITLE"));
  // Without this Qt would not send the window the drag and drop events handled below.
  setAcceptDrops(true);

  toolbar_ = addToolBar(qtText("TOOLBAR_TITLE"));
  toolbar_->setObjectName(QStringLiteral("mainToolbar"));
  toolbar_->setAccessibleName(qtText("TOOLBAR_TITLE"));
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar_->setMovable(false);

  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName(QStringLiteral("mainSplitter"));
  splitter_->setAccessibleName(qtText("SPLITTER_NAME"));
  splitter_->setChildrenCollapsible(false);
  splitter_->setHandleWidth(1);
  // The order of these two calls gives the panes their indexes, 0 for the sources and 1 for the
  // results, which the stretch factors and sizes below rely on.
  splitter_->addWidget(makeSourcePane());
  splitter_->addWidget(makeResultsPane());
  splitter_->setStretchFactor(0, 0);  // the source pane keeps its width as the window grows
  splitter_->setStretchFactor(1, 1);
  // The splitter treats these as shares of the width it really has: 240 of 800 is three tenths for
  // the source pane, as far as the minimum widths allow.
  splitter_->setSizes({240, 560});
  setCentralWidget(splitter_);

  statusLine_ = new StatusLineLabel(this);
  statusLine_->setObjectName(QStringLiteral("statusLine"));
  statusLine_->setAccessibleName(qtText("STATUS_LINE_NAME"));
  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName(QStringLiteral("progressBar"));
  progressBar_->setAccessibleName(qtText("PROGRESS_NAME"));
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(false);
  progressBar_->setMaximumWidth(240);
  statusBar()->setObjectName(QStringLiteral("statusBar"));
  statusBar()->setSizeGripEnabled(true);
  statusBar()->addWidget(statusLine_, 1);
  // A permanent widget stays at the right end and is not covered by temporary status bar messages,
  // as the status line would be.
  statusBar()->addPermanentWidget(progressBar_);

  desktop::nameUnnamedParts(*this);
  resize(820, 560);
}

QWidget* MainWindow::makeSourcePane() {
  auto* pane = new QWidget(this);
  pane->setObjectName(QStringLiteral("sourcePane"));
  pane->setMinimumWidth(kMinimumSourcePaneWidth);
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  auto* header = new QLabel(qtText("SOURCE_LIST_HEADER"), pane);
  header->setObjectName(QStringLiteral("sourceListHeader"));
  header->setContentsMargins(6, 4, 6, 0);
  sourceView_ = new QListView(pane);
  sourceView_->setObjectName(QStringLiteral("sourceList"));
  sourceView_->setAccessibleName(qtText("SOURCE_LIST_HEADER"));
  sourceView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  sourceView_->setUniformItemSizes(true);  // keeps thousands of rows cheap to lay out
  sourceView_->setDragDropMode(QAbstractItemView::DropOnly);
  sourceView_->setAcceptDrops(true);
  sourceView_->setDropIndicatorShown(false);
  sourceView_->setFrameShape(QFrame::NoFrame);
  // The buddy ties the heading to the list, so that assistive tools can read it as the list's
  // label.
  header->setBuddy(sourceView_);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(4, 0, 4, 4);
  addSourceButton_ = new QPushButton(QIcon::fromTheme(QStringLiteral("list-add")), QString(), pane);
  addSourceButton_->setObjectName(QStringLiteral("addSourceButton"));
  addSourceButton_->setAccessibleName(qtText("ADD_SOURCE"));
  addSourceButton_->setToolTip(qtText("ADD_SOURCE"));
  // An icon theme may lack the icon, which leaves it null; the button would then be blank, so it
  // gets a sign as text. The remove button below does the same.
  if (addSourceButton_->icon().isNull()) addSourceButton_->setText(QStringLiteral("+"));
  removeSourceButton_ = new QPushButton(QIcon::fromTheme(QStringLiteral("list-remove")), QString(), pane);
  removeSourceButton_->setObjectName(QStringLiteral("removeSourceButton"));
  removeSourceButton_->setAccessibleName(qtText("REMOVE_SOURCE"));
  removeSourceButton_->setToolTip(qtText("REMOVE_SOURCE"));
  if (removeSourceButton_->icon().isNull()) removeSourceButton_->setText(QStringLiteral("\u2212"));
  // The list has no model yet, so there is no selection to remove.
  removeSourceButton_->setEnabled(false);
  buttons->addWidget(addSourceButton_);
  buttons->addWidget(removeSourceButton_);
  buttons->addStretch(1);

  layout->addWidget(header);
  layout->addWidget(sourceView_, 1);
  layout->addLayout(buttons);
  return pane;
}

// Puts a heading above content. Adding content to the box's layout also moves it out of its former
// parent, so the box owns it from then on and is what must go into the splitter.
QWidget* MainWindow::titled(QWidget* content, const char* titleKey) {
  auto* box = new QWidget(this);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* title = new QLabel(qtText(titleKey), box);
  title->setContentsMargins(6, 4, 6, 0);
  title->setBuddy(content);
  layout->addWidget(title);
  layout->addWidget(content, 1);
  return box;
}

QWidget* MainWindow::makeResultsPane() {
  auto* pane = new QSplitter(Qt::Vertical, this);
  pane->setObjectName(QStringLiteral("resultsPane"));
  pane->setMinimumWidth(kMinimumRightPaneWidth);
  pane->setChildrenCollapsible(false);

  console_ = new QPlainTextEdit(pane);
  console_->setObjectName(QStringLiteral("console"));
  console_->setAccessibleName(qtText("CONSOLE_NAME"));
  console_->setReadOnly(true);
  // With drops refused here, and by the infected list's NoDragDrop below, files dragged over
  // either one go to the window's own handlers.
  console_->setAcceptDrops(false);
  // An undo history would otherwise grow with the text appended.
  console_->setUndoRedoEnabled(false);
  console_->setMaximumBlockCount(20000);  // a long scan keeps the newest lines, not all memory
  console_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  infectedView_ = new QTableView(pane);
  infectedView_->setObjectName(QStringLiteral("infectedList"));
  infectedView_->setAccessibleName(qtText("INFECTED_LIST_NAME"));
  infectedView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  infectedView_->setTabKeyNavigation(false);  // Tab leaves the list; arrows move within
  infectedView_->setDragDropMode(QAbstractItemView::NoDragDrop);
  infectedView_->horizontalHeader()->setStretchLastSection(true);
  infectedView_->horizontalHeader()->setAccessibleName(qtText("INFECTED_LIST_COLUMNS"));
  infectedView_->verticalHeader()->hide();

  QWidget* consoleBox = titled(console_, "CONSOLE_NAME");
  QWidget* infectedBox = titled(infectedView_, "INFECTED_LIST_NAME");
  // Measured only after titled() has laid the box out, so the hint covers the heading as well as
  // the view; the constant then adds room for content on top of that.
  consoleBox->setMinimumHeight(consoleBox->minimumSizeHint().height() + kConsoleExtraHeight);
  infectedBox->setMinimumHeight(infectedBox->minimumSizeHint().height() + kInfectedListExtraHeight);
  pane->addWidget(consoleBox);
  pane->addWidget(infectedBox);
  // Equal factors share added height evenly between console and infected list.
  pane->setStretchFactor(0, 1);
  pane->setStretchFactor(1, 1);
  resultsSplitter_ = pane;
  return pane;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing the main window ends the program: the controller saves and quits.
  event->ignore();
  emit closeRequested();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // An unset dropAllowed_ means drops are allowed.
  const bool allowed = !dropAllowed_ || dropAllowed_();
  if (allowed && event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) {
    // The action is forced to copy, whatever the source proposes: a file manager told "move" might
    // remove the files it handed over.
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  // Asked again, since the answer may have changed between the drag entering the window and the
  // drop.
  if (dropAllowed_ && !dropAllowed_()) {
    event->ignore();
    return;
  }
  // Held in a named variable because the string_view below only points into its bytes.
  const QByteArray list = event->mimeData()->data(QStringLiteral("text/uri-list"));
  QList<QByteArray> paths;
  for (const std::string& path : source_items::pathsOfUriList(std::string_view(list.constData(), list.size()))) {
    // Paths travel as raw bytes and not as QString, so file names that are not valid UTF-8
    // survive. The constructor copies them, which matters as the strings end with the loop.
    paths.append(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
  }
  // A list that yields no paths is refused, and no signal is sent; receivers of filesDropped get
  // at least one path.
  if (paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  emit filesDropped(paths);
}

}  // namespace korvane::app
