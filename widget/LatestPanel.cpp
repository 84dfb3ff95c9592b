/*
 * Builds a frameless panel from labels, buttons and a layout, and lets controller_ fill it through
 * the TodayView setters. Showing the panel, F5, the refresh button and a change seen by watcher_
 * lead to refresh(), which has the controller push texts, colour and row heights before the layout
 * is settled. A row's text has to be set before its height is asked for, because the height is
 * measured from the label. Log buttons go the other way: a click reaches controller_, which hands
 * a path back to opener_.
 */
#include "widget/LatestPanel.h"

#include "platform/base/Identifiers.h"
#include "desktop/AccessibleNames.h"
#include "platform/base/StringTable.h"
#include "platform/prefs/UserDefaults.h"
#include "widget/ChangeWatcher.h"
#include "widget/XdgOpen.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

namespace korvane::widget {
namespace {

constexpr int kLabelWidth = 320;
constexpr int kPreScheduledScanSpace = 6;

QString localized(const char* key) { return QString::fromStdString(strings::text(key)); }

// Created without a parent, like the other parts made here; ownership passes to the panel once a
// layout takes the widget in.
QLabel* makeRowLabel(const char* name) {
  auto* label = new QLabel;
  label->setObjectName(QString::fromLatin1(name));
  // Log lines hold file names: never let one be read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  // The fixed width makes heightForWidth() give a dependable answer in the two height methods,
  // since the wrapping depends on it.
  label->setFixedWidth(kLabelWidth);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QPushButton* makeLogButton(const char* name, const char* titleKey) {
  auto* button = new QPushButton(localized(titleKey));
  button->setObjectName(QString::fromLatin1(name));
  // Reached by Tab, not focused by a click: a keyboard user opens the log
  // from here, a mouse user leaves no focus frame behind.
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

QFrame* makeDividingLine(const char* name) {
  auto* line = new QFrame;
  line->setObjectName(QString::fromLatin1(name));
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// A label wraps only where a line may break; paths get a zero-width break
// opportunity after each "/" so a long file name never runs past the panel.
QString breakableAtSlashes(const std::string& text) {
  QString shown = QString::fromStdString(text);
  // The break character has no width: "/var/log" looks unchanged but may now wrap after either
  // slash.
  shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
  return shown;
}

// Rounds up, so a fractional height never cuts off the last text line: 30.2 becomes 31.
int wholePoints(double points) { return static_cast<int>(std::ceil(points)); }

}  // namespace

// locations and store are copied into controller_, not moved, because the initializer of watcher_
// still reads both. The lambda captures the panel and uses opener_ only when a log is opened. The
// rows and pinButton_ start as null and are filled in by the body.
LatestPanel::LatestPanel(LogLocations locations, std::shared_ptr<prefs::DomainStore> store, QWidget* parent)
    : QFrame(parent, Qt::Window | Qt::FramelessWindowHint),
      opener_(new XdgOpener(this)),
      controller_(
          *this, locations, store,
          [this](const std::string& path, std::function<void(bool)> done) { opener_->open(path, std::move(done)); }),
      latestUpdateLabel_(makeRowLabel("latestUpdateLabel")),
      latestScheduleLabel_(makeRowLabel("latestScheduleLabel")),
      latestScanLabel_(makeRowLabel("latestScanLabel")),
      updateLogButton_(makeLogButton("updateLogButton", "UPDATE_LOG_BUTTON")),
      scheduledScanLogButton_(makeLogButton("scheduledScanLogButton", "SCHEDULED_SCAN_LOG_BUTTON")),
      sentryScanLogButton_(makeLogButton("sentryScanLogButton", "SENTRY_SCAN_LOG_BUTTON")),
      scheduledScanPOSTdividingLine_(makeDividingLine("scheduledScanPOSTdividingLine")),
      preScheduledScanSpace_(new QWidget),
      scheduledScanRow_(nullptr),
      sentryScanRow_(nullptr),
      pinButton_(nullptr),
      watcher_(new ChangeWatcher({locations.sentryScanLog, store->pathOfDomain(identifiers::kApp)}, this)) {
  setObjectName(QStringLiteral("latestPanel"));
  setWindowTitle(localized("PANEL_TITLE"));

  // Without a window frame the panel draws its own edge.
  setFrameShape(QFrame::StyledPanel);

  preScheduledScanSpace_->setObjectName(QStringLiteral("preScheduledScanSpace"));
  preScheduledScanSpace_->setFixedHeight(kPreScheduledScanSpace);
  auto* rows = new QVBoxLayout(this);
  rows->setSpacing(0);
  // Ties the window to the layout's size hint: the user cannot resize it, and it shrinks when a
  // row is hidden.
  rows->setSizeConstraint(QLayout::SetFixedSize);
  rows->addWidget(makeTitleBar());
  rows->addWidget(makeDividingLine("titleDividingLine"));
  rows->addWidget(makeRow(latestUpdateLabel_, updateLogButton_));
  rows->addWidget(makeDividingLine("updateDividingLine"));
  rows->addWidget(preScheduledScanSpace_);
  // The row widget is kept, unlike that of the update row, because its height and visibility
  // change with the schedule.
  scheduledScanRow_ = makeRow(latestScheduleLabel_, scheduledScanLogButton_);
  scheduledScanRow_->setObjectName(QStringLiteral("scheduledScanRow"));
  rows->addWidget(scheduledScanRow_);
  rows->addWidget(scheduledScanPOSTdividingLine_);
  sentryScanRow_ = makeRow(latestScanLabel_, sentryScanLogButton_);
  sentryScanRow_->setObjectName(QStringLiteral("sentryScanRow"));
  rows->addWidget(sentryScanRow_);

  connect(updateLogButton_, &QPushButton::clicked, this, [this] { controller_.openLogFile(LogButton::Update); });
  connect(scheduledScanLogButton_, &QPushButton::clicked, this,
          [this] { controller_.openLogFile(LogButton::ScheduledScan); });
  connect(sentryScanLogButton_, &QPushButton::clicked, this,
          [this] { controller_.openLogFile(LogButton::SentryScan); });
  connect(watcher_, &ChangeWatcher::changed, this, &LatestPanel::refresh);
  // Window shortcuts work whichever child has the focus, and the panel has no frame with a close
  // button of its own.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
  connect(new QShortcut(QKeySequence(Qt::Key_F5), this), &QShortcut::activated, this, &LatestPanel::refresh);
  desktop::nameUnnamedParts(*this);
}

// The members go first, controller_ with them; the QWidget base then deletes the children, opener_
// included. A verdict arriving in between finds the controller's alive_ expired and is dropped.
LatestPanel::~LatestPanel() = default;

QWidget* LatestPanel::makeTitleBar() {
  auto* bar = new QWidget;
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(6, 2, 2, 2);
  auto* title = new QLabel(localized("PANEL_TITLE"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  // The stretch takes the spare width and pushes the buttons to the right edge.
  layout->addStretch(1);

  auto* refreshButton = makeIconButton("refreshButton", QStyle::SP_BrowserReload, "REFRESH_NAME", "REFRESH_TOOLTIP");
  connect(refreshButton, &QToolButton::clicked, this, &LatestPanel::refresh);

  pinButton_ = makeIconButton("pinButton", QStyle::SP_TitleBarShadeButton, "PIN_NAME", "PIN_TOOLTIP");
  pinButton_->setCheckable(true);
  // Uses toggled, not clicked, because it also fires when setKeptOnTop() checks the button from
  // code.
  connect(pinButton_, &QToolButton::toggled, this, &LatestPanel::setKeptOnTop);

  auto* closeButton = makeIconButton("closeButton", QStyle::SP_TitleBarCloseButton, "CLOSE_NAME", "CLOSE_TOOLTIP");
  connect(closeButton, &QToolButton::clicked, this, &QWidget::close);

  for (auto* button : {refreshButton, pinButton_, closeButton}) {
    button->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(button);
  }
  return bar;
}

QToolButton* LatestPanel::makeIconButton(const char* name, QStyle::StandardPixmap icon, const char* nameKey,
                                         const char* tooltipKey) {
  auto* button = new QToolButton;
  button->setObjectName(QString::fromLatin1(name));
  button->setIcon(style()->standardIcon(icon));
  // It shows no text: screen readers need a name of its own.
  button->setAccessibleName(localized(nameKey));
  button->setToolTip(localized(tooltipKey));
  button->setAutoRaise(true);
  return button;
}

// The margin is 7 above and 0 below. The controller adds 14 to the label's height, so a label 34
// high gets a row of 48: 7 above the text and 7 left under it.
QWidget* LatestPanel::makeRow(QLabel* label, QPushButton* button) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 7, 8, 0);
  layout->addWidget(label, 0, Qt::AlignTop);
  layout->addWidget(button, 0, Qt::AlignTop);
  return row;
}

// Keeps the pin button and the window flag in step, whether the change comes from a click or from
// a caller. With the pin unchecked, setKeptOnTop(true) checks it, toggled calls this method again,
// and that inner call finds the button matching and sets the flag.
void LatestPanel::setKeptOnTop(bool onTop) {
  if (pinButton_->isChecked() != onTop) {
    pinButton_->setChecked(onTop);  // comes back here through toggled
    return;
  }
  // Without this, a call that changes nothing would still hide the window and show it again.
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
  // Has to be read before the flag changes, as isVisible() is false afterwards. A panel that was
  // hidden stays hidden.
  const bool wasVisible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  if (wasVisible) show();  // changing a window flag hides the window
}

// The empty handler is fine: the controller tests it before calling. The rows are filled when the
// call returns, so the layout below works with the new heights.
void LatestPanel::refresh() {
  controller_.widgetPerformUpdateWithCompletionHandler({});
  // Lay out at once, so the window takes the rows' new heights before it is drawn.
  layout()->activate();
  adjustSize();
}

void LatestPanel::setLatestUpdateText(const std::string& text) {
  latestUpdateLabel_->setText(QString::fromStdString(text));
}

void LatestPanel::setLatestScheduleText(const std::string& text) {
  latestScheduleLabel_->setText(QString::fromStdString(text));
}

void LatestPanel::setLatestScanText(const std::string& text) {
  // Every monitor line ends in a line break; on screen the last one would only
  // leave an empty line below the row.
  std::string shown = text;
  // Removes one line break at most; the breaks between lines stay, and empty text is left alone.
  if (!shown.empty() && shown.back() == '\n') shown.pop_back();
  latestScanLabel_->setText(breakableAtSlashes(shown));
  // A screen reader reads the text, not the break opportunities.
  latestScanLabel_->setAccessibleName(QString::fromStdString(shown));
}

// Changes a copy of the palette, and only its text colour. Going back to normal borrows the update
// label's colour, so no colour has to be remembered from before the red.
void LatestPanel::setLatestScanRed(bool red) {
  QPalette palette = latestScanLabel_->palette();
  palette.setColor(QPalette::WindowText,
                   red ? QColor(Qt::red) : latestUpdateLabel_->palette().color(QPalette::WindowText));
  latestScanLabel_->setPalette(palette);
}

// Depends on the text set last, so it is only meaningful after setLatestScheduleText().
double LatestPanel::latestScheduleTextHeight() const {
  return latestScheduleLabel_->heightForWidth(latestScheduleLabel_->width());
}

double LatestPanel::latestScanTextHeight() const { return latestScanLabel_->heightForWidth(latestScanLabel_->width()); }

// Zero hides the spacer as well as flattening it; a positive value brings it back. The two row
// height setters below follow the same rule.
void LatestPanel::setPreScheduledScanSpace(double points) {
  preScheduledScanSpace_->setFixedHeight(wholePoints(points));
  preScheduledScanSpace_->setVisible(points > 0);
}

void LatestPanel::setScheduledScanHeight(double points) {
  scheduledScanRow_->setFixedHeight(wholePoints(points));
  scheduledScanRow_->setVisible(points > 0);
}

void LatestPanel::setSentryScanHeight(double points) {
  sentryScanRow_->setFixedHeight(wholePoints(points));
  sentryScanRow_->setVisible(points > 0);
}

// Hides the parts instead of deleting them, so that restoreScheduledScanParts() can show them
// again in the same panel.
void LatestPanel::removeScheduledScanParts() {
  scheduledScanLogButton_->hide();
  scheduledScanPOSTdividingLine_->hide();
}

void LatestPanel::restoreScheduledScanParts() {
  // Undoes the zero the controller sets while no scan is scheduled. The row itself reappears only
  // when setScheduledScanHeight() gets a positive height.
  setPreScheduledScanSpace(kPreScheduledScanSpace);
  scheduledScanLogButton_->show();
  scheduledScanPOSTdividingLine_->show();
}

void LatestPanel::beep() { QApplication::beep(); }

// Runs on each show, also the one in setKeptOnTop(), so the panel does not come up with rows from
// an earlier look.
void LatestPanel::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  refresh();
}

void LatestPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
  // The window system moves the window where it can (Wayland allows nothing else).
  if (windowHandle() != nullptr && windowHandle()->startSystemMove()) return;
  // Remembers where inside the window it was grabbed. Pressed at (500, 300) with the window at
  // (480, 290), the offset is (20, 10); a move to (510, 320) then puts the window at (490, 310).
  dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void LatestPanel::mouseMoveEvent(QMouseEvent* event) {
  // After a system move was started the offset is empty, so the panel does not move itself as
  // well.
  if (dragOffset_ && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - *dragOffset_);
}

void LatestPanel::mouseReleaseEvent(QMouseEvent* event) {
  dragOffset_.reset();
  QFrame::mouseReleaseEvent(event);
}

}  // namespace korvane::widget
