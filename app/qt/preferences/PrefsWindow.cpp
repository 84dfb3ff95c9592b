/*
 * Builds the preferences dialog and carries out what PrefsController asks of it through the
 * PrefsWindowView methods. The constructor makes the toolbar actions, then all panes hidden, then
 * the buttons; no pane is visible until showPane() puts one into holderLayout_. What the user does
 * goes to the controller, and even a click on a pane button changes the pane only when showPane()
 * is called. The simple controls share one PrefsBindings and the lists take the same session
 * handle, so reloadValues() can refresh everything together. Two flags, showingPane_ and hiding_,
 * keep the window's own changes from being taken for the user's.
 */
#include "app/qt/preferences/PrefsWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/logic/preferences/PrefsController.h"
#include "desktop/AccessibleNames.h"
#include "app/logic/preferences/PrefsControls.h"
#include "app/logic/preferences/SystemProfile.h"
#include "app/logic/sources/SourceItems.h"
#include "app/qt/QtText.h"
#include "app/qt/preferences/PreferenceListEditor.h"
#include "app/qt/preferences/PrefsBindings.h"
#include "platform/base/SystemLog.h"
#include "platform/base/VisibleText.h"
#include "platform/prefs/ChangeObserver.h"

namespace korvane::app {
namespace {

// The pane images as theme icons, with the style's own where the theme has none.
QIcon paneIcon(const std::string& image) {
  struct Icon {
    const char* image;
    const char* theme;
    QStyle::StandardPixmap fallback;
  };
  static constexpr Icon icons[] = {
      {"GeneralPreferences", "preferences-system", QStyle::SP_ComputerIcon},
      {"Quarantine", "folder-locked", QStyle::SP_DirClosedIcon},
      {"Exclude", "list-remove", QStyle::SP_DialogDiscardButton},
      {"LogPrefs", "text-x-generic", QStyle::SP_FileDialogDetailedView},
      {"Schedule", "x-office-calendar", QStyle::SP_BrowserReload},
      {"Sentry", "security-high", QStyle::SP_MessageBoxInformation},
      {"AdvancedPref", "preferences-other", QStyle::SP_FileDialogInfoView},
  };
  for (const Icon& icon : icons) {
    if (image == icon.image)
      return QIcon::fromTheme(QString::fromLatin1(icon.theme), QApplication::style()->standardIcon(icon.fallback));
  }
  // An image name outside the table gives a null icon, and the button then has only its label.
  return {};
}

// Gives pane a vertical layout with the form as its first item, and hands the form back through
// the reference. Whatever a pane adds to that layout later therefore stands below the form.
QWidget* withForm(QWidget* pane, QFormLayout*& form) {
  auto* layout = new QVBoxLayout(pane);
  form = new QFormLayout;
  form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  layout->addLayout(form);
  return pane;
}

}  // namespace

PrefsWindow::PrefsWindow(PrefsController& controller, QWidget* parent) : QDialog(parent), controller_(controller) {
  setModal(false);
  setSizeGripEnabled(false);
  setObjectName(QStringLiteral("preferencesWindow"));
  setAccessibleName(qtText("PREFS_WINDOW_NAME"));
  // Needed before the panes are built, since buildPane() and buildSystemProfile() add their rows
  // through it.
  bindings_ = new PrefsBindings(controller_.sessionHandle(), this);

  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QString::fromLatin1(prefs_panes::kToolbarIdentifier));
  toolbar_->setAccessibleName(qtText("PREFS_TOOLBAR_NAME"));
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);  // not customisable
  group_ = new QActionGroup(this);
  // Checking one action unchecks the one before, so a single change of pane emits toggled twice,
  // once with true and once with false.
  group_->setExclusive(true);
  for (const PrefsPaneRow& row : prefs_panes::table()) {
    auto* action = new QAction(paneIcon(row.image), qtText(row.labelKey), this);
    action->setObjectName(QString::fromLatin1(row.identifier));
    action->setToolTip(qtText(row.toolTipKey));
    action->setCheckable(true);
    // Alt+1 ... Alt+7, in the order the panes are shown.
    action->setShortcut(QKeySequence(Qt::ALT | static_cast<Qt::Key>(Qt::Key_1 + static_cast<int>(row.pane))));
    group_->addAction(action);
    toolbar_->addAction(action);
    // Toggled, not triggered: a screen reader's "Toggle" and a key press on a
    // focused button check the action without a click.
    connect(action, &QAction::toggled, this, [this, identifier = std::string(row.identifier)](bool on) {
      // Reacts only to the action being switched on. Without the showingPane_ test, the
      // setChecked() in showPane() would ask the controller for the pane that it is just showing.
      if (on && !showingPane_) controller_.changeView(identifier);
    });
    // Indexed by the enum value and not by the row's place in the table, so the values must stay
    // within 0 to 6. The same value picks the shortcut above: value 2 gets Alt+3.
    actions_[static_cast<std::size_t>(row.pane)] = action;
  }
  addPaneSwitchingKeys();
  // An empty widget that expands takes up the toolbar's spare width after the last pane button.
  auto* space = new QWidget(toolbar_);
  space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar_->addWidget(space);
  for (QAction* action : actions_) {
    // The toolbar makes the button when the action is added, so names and focus can be set only
    // after the loop above.
    QWidget* button = toolbar_->widgetForAction(action);
    if (button == nullptr) continue;
    button->setAccessibleName(action->text());
    // Tab reaches each pane button; Space shows its pane.
    button->setFocusPolicy(Qt::StrongFocus);
  }
  // Qt's internal object name for the button that opens the actions that do not fit. If the lookup
  // finds nothing, only the accessible name is left unset.
  if (auto* more = toolbar_->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
    more->setAccessibleName(qtText("PREFS_TOOLBAR_MORE"));

  holder_ = new QWidget(this);
  holderLayout_ = new QVBoxLayout(holder_);
  holderLayout_->setContentsMargins(0, 0, 0, 0);
  for (const PrefsPaneRow& row : prefs_panes::table()) {
    // Every pane is built now, not at its first showing, because reloadValues() and
    // setLogButtonsEnabled() reach into panes that may never have been shown. The panes are
    // children of holder_ but not yet in its layout.
    QWidget* built = buildPane(row.pane);
    built->setObjectName(QString::fromLatin1(row.identifier) + QStringLiteral(" Pane"));
    built->setAccessibleName(qtText(row.titleKey));
    built->hide();
    panes_[static_cast<std::size_t>(row.pane)] = built;
  }

  saveError_ = new QLabel(this);
  saveError_->setObjectName(QStringLiteral("saveError"));
  saveError_->setAccessibleName(qtText("PREFS_SAVE_ERROR_NAME"));
  saveError_->setWordWrap(true);
  // Shown literally, so that a "<" or "&" in an error text is not read as markup.
  saveError_->setTextFormat(Qt::PlainText);
  saveError_->hide();

  buttons_ = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  saveButton()->setText(qtText("PREFS_SAVE"));
  saveButton()->setAccessibleName(qtText("PREFS_SAVE"));
  saveButton()->setObjectName(QStringLiteral("save"));
  saveButton()->setDefault(true);
  cancelButton()->setText(qtText("PREFS_CANCEL"));
  cancelButton()->setAccessibleName(qtText("PREFS_CANCEL"));
  cancelButton()->setObjectName(QStringLiteral("cancel"));
  // Both buttons only tell the controller; neither handler closes the window itself, so it can
  // stay open with an error after a failed save.
  connect(saveButton(), &QPushButton::clicked, this, [this] { controller_.savePrefs(); });
  connect(cancelButton(), &QPushButton::clicked, this, [this] { controller_.revertPrefs(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  layout->addWidget(toolbar_);
  layout->addWidget(holder_, 1);
  auto* bottom = new QVBoxLayout;
  bottom->setContentsMargins(12, 0, 12, 0);
  bottom->addWidget(saveError_);
  bottom->addWidget(buttons_);
  layout->addLayout(bottom);
  desktop::nameUnnamedParts(*this);
  // Has to come after the panes: the callback goes through the three lists, which are null until
  // buildPane() has made them.
  watchStore();
}

// Defined here because unique_ptr needs the complete ChangeObserver type, which the header only
// declares. The watch ends first, while loop_ and the lists its callback uses still exist.
PrefsWindow::~PrefsWindow() { storeWatch_.reset(); }

void PrefsWindow::watchStore() {
  // Only one file is watched, so the callback has no use for the paths it is given. Just the lists
  // are reloaded, not the simple controls, whose reload is left to reloadValues().
  storeWatch_ = std::make_unique<prefs::ChangeObserver>(loop_, std::vector<std::string>{controller_.storeFile()},
                                                        [this](const std::vector<std::string>&) { reloadLists(); });
  // Without a watch the lists still catch up at every reload and before a removal.
  if (auto error = storeWatch_->error()) systemlog::write(*error);
}

void PrefsWindow::reloadLists() {
  for (PreferenceListEditor* list : {scheduledPaths_, watchedFolders_, exclusions_}) list->reload();
}

// Both look the button up in buttons_ at each call, so they work only once the constructor has
// made the box with these two standard buttons.
QPushButton* PrefsWindow::saveButton() const { return buttons_->button(QDialogButtonBox::Save); }
QPushButton* PrefsWindow::cancelButton() const { return buttons_->button(QDialogButtonBox::Cancel); }

// ---- panes ----

QWidget* PrefsWindow::buildPane(PrefsPane which) {
  auto* pane = new QWidget(holder_);
  QFormLayout* form = nullptr;
  withForm(pane, form);
  // The cast relies on withForm() having installed a QVBoxLayout; another kind of layout there
  // would make it invalid.
  auto* layout = static_cast<QVBoxLayout*>(pane->layout());
  layout->setContentsMargins(16, 12, 16, 12);
  // The rows from the control table come first, then the switch adds what the table cannot
  // describe. The list pointers set there are the ones reloadLists() uses, so each of the three
  // must be assigned.
  bindings_->build(prefs_controls::controlsOf(which), *form, pane);
  switch (which) {
    case PrefsPane::Quarantine: form->addRow(qtText("PREFS_QUARANTINE_FOLDER"), buildQuarantineFolder(pane)); break;
    case PrefsPane::Exclude:
      exclusions_ = buildList(4, "PREFS_EXCLUSIONS_NAME", pane);
      layout->addWidget(exclusions_, 1);
      layout->addWidget(buildRegexLink(pane));
      break;
    case PrefsPane::Logging: layout->addWidget(buildLogButtons(pane)); break;
    case PrefsPane::Schedule:
      scheduledPaths_ = buildList(1, "PREFS_SCHEDULED_PATHS_NAME", pane);
      layout->addWidget(new QLabel(qtText("PREFS_SCHEDULED_PATHS_NAME"), pane));
      layout->addWidget(scheduledPaths_, 1);
      break;
    case PrefsPane::Sentry:
      watchedFolders_ = buildList(2, "PREFS_WATCHED_FOLDERS_NAME", pane);
      layout->addWidget(new QLabel(qtText("PREFS_WATCHED_FOLDERS_NAME"), pane));
      layout->addWidget(watchedFolders_, 1);
      break;
    case PrefsPane::Advanced: layout->addWidget(buildSystemProfile(pane), 1); break;
    case PrefsPane::General: break;
  }
  // With a stretch factor of 0 this gives way to a list or table added with factor 1. In a pane
  // without one it takes the spare height and keeps the controls at the top.
  layout->addStretch(0);
  return pane;
}

// The list edits the session behind the same handle as bindings_, so Save and Cancel cover lists
// and simple controls alike.
PreferenceListEditor* PrefsWindow::buildList(int columns, const char* nameKey, QWidget* parent) {
  return new PreferenceListEditor(controller_.sessionHandle(), columns, qtText(nameKey), parent);
}

QWidget* PrefsWindow::buildQuarantineFolder(QWidget* parent) {
  auto* box = new QWidget(parent);
  quarantineField_ = new QLineEdit(box);
  quarantineField_->setObjectName(QStringLiteral("quarantineDirTextField"));
  quarantineField_->setAccessibleName(qtText("PREFS_QUARANTINE_FOLDER"));
  // Not bound to the session like the other fields: reloadValues() sets its text, and the folder
  // is changed only through the button beside it.
  quarantineField_->setReadOnly(true);
  auto* choose = new QPushButton(qtText("PREFS_CHOOSE_FOLDER"), box);
  choose->setObjectName(QStringLiteral("chooseQuarantineFolder"));
  choose->setAccessibleName(qtText("PREFS_CHOOSE_FOLDER"));
  auto* open = new QPushButton(qtText("PREFS_OPEN_FOLDER"), box);
  open->setObjectName(QStringLiteral("openQuarantineFolder"));
  open->setAccessibleName(qtText("PREFS_OPEN_FOLDER"));
  connect(choose, &QPushButton::clicked, this, [this] { controller_.setQuarantineFolder(); });
  connect(open, &QPushButton::clicked, this, [this] { controller_.openQuarantineFolder(); });
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(quarantineField_, 1);
  layout->addWidget(choose);
  layout->addWidget(open);
  return box;
}

QWidget* PrefsWindow::buildLogButtons(QWidget* parent) {
  auto* box = new QWidget(parent);
  // Both buttons are kept as members because setLogButtonsEnabled() switches them on and off
  // later.
  openScanLog_ = new QPushButton(qtText("PREFS_OPEN_SCAN_LOG"), box);
  openScanLog_->setObjectName(QStringLiteral("openScanLogButton"));
  openScanLog_->setAccessibleName(qtText("PREFS_OPEN_SCAN_LOG"));
  openUpdateLog_ = new QPushButton(qtText("PREFS_OPEN_UPDATE_LOG"), box);
  openUpdateLog_->setObjectName(QStringLiteral("openUpdateLogButton"));
  openUpdateLog_->setAccessibleName(qtText("PREFS_OPEN_UPDATE_LOG"));
  connect(openScanLog_, &QPushButton::clicked, this, [this] { controller_.openScanLog(); });
  connect(openUpdateLog_, &QPushButton::clicked, this, [this] { controller_.openUpdateLog(); });
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(openScanLog_);
  layout->addWidget(openUpdateLog_);
  layout->addStretch(1);
  return box;
}

// A link that is one stop of the Tab key and a button to a screen reader: a
// label's link is a second stop inside the label, which Tab seems stuck on.
QWidget* PrefsWindow::buildRegexLink(QWidget* parent) {
  auto* link = new QPushButton(qtText("PREFS_REGEX_LINK"), parent);
  link->setObjectName(QStringLiteral("RegExInfoWebsiteTextField"));
  link->setAccessibleName(qtText("PREFS_REGEX_LINK"));
  link->setFlat(true);
  link->setCursor(Qt::PointingHandCursor);
  QFont font = link->font();
  font.setUnderline(true);
  link->setFont(font);
  QPalette palette = link->palette();
  // Takes the link colour from the palette in use, so the text suits light and dark themes.
  palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
  link->setPalette(palette);
  // Keeps the button no wider than its text; otherwise empty space beside the link would be
  // clickable too.
  link->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  connect(link, &QPushButton::clicked, this, [this] { controller_.openRegexTutorial(); });
  return link;
}

QWidget* PrefsWindow::buildSystemProfile(QWidget* parent) {
  auto* group = new QGroupBox(qtText("PREFS_SYSTEM_PROFILE"), parent);
  auto* send = new QFormLayout;
  // This row is written out here instead of coming from the control table, so that its check box
  // stands inside the group. Going through bindings_ still gives it the same edits and reloads as
  // the others.
  bindings_->build(
      {{PrefsPane::Advanced, ControlKind::Check, system_profile::kSendSystemProfileKey, "PREFS_SEND_PROFILE"}}, *send,
      group);
  // Read once while the window is built; the table does not follow later changes to the profile.
  const auto& profile = controller_.systemProfileInformationArray();
  auto* table = new QTableWidget(static_cast<int>(profile.size()), 2, group);
  table->setObjectName(QStringLiteral("systemProfile"));
  table->setTabKeyNavigation(false);  // Tab leaves the table; arrows move within
  table->setAccessibleName(qtText("PREFS_SYSTEM_PROFILE"));
  table->setHorizontalHeaderLabels({qtText("PREFS_PROFILE_ITEM"), qtText("PREFS_PROFILE_VALUE")});
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (std::size_t i = 0; i < profile.size(); ++i) {
    const int row = static_cast<int>(i);
    table->setItem(row, 0, new QTableWidgetItem(qtString(profile[i].displayKey)));
    table->setItem(row, 1, new QTableWidgetItem(qtString(profile[i].displayValue)));
  }
  // Measures the cells, so it must come after the rows are filled. The last column still stretches
  // to the table's edge.
  table->resizeColumnsToContents();
  table->setMinimumHeight(120);
  auto* layout = new QVBoxLayout(group);
  layout->addLayout(send);
  auto* note = new QLabel(qtText("PREFS_PROFILE_NOTE"), group);
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addWidget(table, 1);
  return group;
}

// ---- PrefsWindowView ----

void PrefsWindow::bringToFront() {
  // show() alone would leave a minimised window minimised.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void PrefsWindow::hide() {
  // A close event that arrives during this call comes from the program and not from the user, so
  // closeEvent() must not treat it as Cancel.
  hiding_ = true;
  // Named in full, since a plain hide() would call this method again without end.
  QDialog::hide();
  hiding_ = false;
}

void PrefsWindow::addPaneSwitchingKeys() {
  // The keys of tabbed windows in KDE and GNOME programs: Ctrl+Tab and
  // Ctrl+Page Down show the next pane, Ctrl+Shift+Tab and Ctrl+Page Up the one before.
  const auto add = [this](QKeySequence keys, int step) {
    // With the window as its parent the shortcut works whichever control inside has the focus.
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, [this, step] { showNeighbourPane(step); });
  };
  add(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
  add(QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1);
  // Qt turns Shift+Tab into Key_Backtab, so a sequence with Key_Tab would not match. The key is
  // registered both with and without the Shift modifier, as either form may be the one compared.
  add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1);
  add(QKeySequence(Qt::CTRL | Qt::Key_Backtab), -1);
  add(QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1);
}

void PrefsWindow::showNeighbourPane(int step) {
  const auto& rows = prefs_panes::table();
  const auto count = static_cast<int>(rows.size());
  // Stays 0 when no pane is shown yet, so a step of +1 then leads to the second row.
  int at = 0;
  for (int i = 0; i < count; ++i) {
    if (pane(rows[static_cast<std::size_t>(i)].pane) == shown_) at = i;
  }
  // The remainder of a negative number is negative in C++, hence the added count. With seven
  // panes, going back from 0 gives (-1 + 7) % 7 = 6, and going on from 6 gives 7 % 7 = 0.
  const int next = ((at + step) % count + count) % count;
  // Goes through the controller as a toolbar click does, so both ways of changing panes follow one
  // path.
  controller_.changeView(rows[static_cast<std::size_t>(next)].identifier);
}

void PrefsWindow::showPane(PrefsPane which) {
  QWidget* next = pane(which);
  // setChecked() emits toggled before it returns, so the flag needs to be set only around this one
  // call.
  showingPane_ = true;
  actions_[static_cast<std::size_t>(which)]->setChecked(true);
  showingPane_ = false;
  setWindowTitle(QString::fromStdString(prefs_panes::windowTitle(which)));
  // Asking for the pane already shown still corrects the marked action and the title, but leaves
  // the size the user may have given the window.
  if (next == shown_) return;
  // Both are read before the panes are swapped, because the swap can change the layout.
  // frameForPane() needs the old content height together with the old frame to work out the new
  // one.
  const int contentHeight = holder_->height();
  const QRect old = geometry();
  if (shown_ != nullptr) {
    // The old pane leaves the layout but remains a child of holder_, so its widgets keep their
    // state for the next showing.
    holderLayout_->removeWidget(shown_);
    shown_->hide();
  }
  shown_ = next;
  holderLayout_->addWidget(next);
  next->show();
  const QSize wanted = next->sizeHint().expandedTo(next->minimumSizeHint());
  // Never narrower than the toolbar wants: a pane asking for 400 pixels under a toolbar asking for
  // 620 gets 620.
  const int width = std::max(wanted.width(), toolbar_->sizeHint().width());
  if (!isVisible()) {
    // First showing: the layout decides; the top edge has nowhere to be kept yet.
    adjustSize();
    return;
  }
  const auto frame = prefs_panes::frameForPane({old.x(), old.y(), old.width(), old.height()}, contentHeight, width,
                                               wanted.height());
  // Clears a minimum size left from a larger pane, which could stop the window from shrinking to
  // the new frame.
  setMinimumSize(0, 0);
  setGeometry(frame.x, frame.y, frame.width, frame.height);
}

void PrefsWindow::reloadValues() {
  // An error from an earlier save no longer fits the values about to be shown.
  saveError_->hide();
  bindings_->reload();
  reloadLists();
  // The path has gone through visibleText() for display, so this text should not be read back as a
  // real path; the controller has that.
  quarantineField_->setText(qtString(text::visibleText(controller_.quarantinePathForGUI())));
}

void PrefsWindow::setLogButtonsEnabled(bool scanLog, bool updateLog) {
  openScanLog_->setEnabled(scanLog);
  openUpdateLog_->setEnabled(updateLog);
}

// Returns while the dialog is still open. chosen runs later and only if a folder is accepted;
// after a cancel it is not called at all, so whatever it captures must stay valid until then.
void PrefsWindow::chooseFolder(std::function<void(const std::string& path)> chosen) {
  auto* dialog = new QFileDialog(this, qtText("PREFS_CHOOSE_QUARANTINE_TITLE"));
  dialog->setObjectName(QStringLiteral("chooseDirSheet"));
  dialog->setAccessibleName(qtText("PREFS_CHOOSE_QUARANTINE_TITLE"));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  dialog->setWindowModality(Qt::WindowModal);
  // Each call makes a new dialog, which would otherwise pile up as children of the window.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Static, so it is shared by all windows of the process and lost when the program ends.
  static QString lastPlace;  // the chooser starts where it was last left
  if (!lastPlace.isEmpty()) dialog->setDirectory(lastPlace);
  connect(dialog, &QFileDialog::fileSelected, this, [chosen = std::move(chosen)](const QString& folder) {
    lastPlace = folder;
    chosen(pathBytes(folder));
  });
  // open() does not block, unlike exec(), so no nested event loop runs while the user chooses.
  dialog->open();
}

// The message stays until the next reloadValues() hides it.
void PrefsWindow::showSaveError(const std::string& text) {
  saveError_->setText(qtString(text));
  saveError_->show();
}

void PrefsWindow::closeEvent(QCloseEvent* event) {
  // The event is not passed to QDialog::closeEvent(), which would call reject() and so
  // revertPrefs() a second time.
  event->accept();
  if (!hiding_) controller_.revertPrefs();
}

// QDialog calls this for the Escape key. The base method is not called, so hiding the window is
// left to the controller, through hide().
void PrefsWindow::reject() { controller_.revertPrefs(); }

}  // namespace korvane::app
