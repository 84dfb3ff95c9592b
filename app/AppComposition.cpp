/*
 * Builds the running application out of its parts and takes it apart again. The constructor makes
 * the window, desktop services and views first, then the controller that uses them, then the
 * models, tables and command bindings that need a live controller. Menu choices, toolbar clicks,
 * drops, close requests and signals reach the controller through lambdas set up here, and the
 * controller calls back through the lifecycle and window-command interfaces to quit, relaunch or
 * show panels. Commands are checked against a freshly built context before they run. Construction
 * must be complete before launch, and the destructor follows a fixed order because many of these
 * objects hold plain pointers to each other.
 */
#include "app/AppComposition.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTableView>
#include <QPushButton>

#include "app/logic/commands/CommandDispatch.h"
#include "app/logic/commands/ToolbarLayout.h"
#include "app/qt/ActionTable.h"
#include "app/qt/AddSourcesDialog.h"
#include "app/qt/FeedUpdateCheck.h"
#include "app/qt/InfectedTable.h"
#include "app/qt/FloatingPathWindow.h"
#include "app/qt/MainToolbar.h"
#include "app/qt/PackageKitPackages.h"
#include "app/qt/MainWindow.h"
#include "app/qt/MainWindowViews.h"
#include "app/qt/QtText.h"
#include "app/qt/SourceListModel.h"
#include "app/qt/ToolbarCustomizeDialog.h"
#include "app/qt/WindowFrame.h"
#include "app/logic/preferences/SystemProfile.h"
#include "app/qt/preferences/AutostartLoginItem.h"
#include "app/qt/preferences/PrefsWindow.h"
#include "desktop/DBusDistributedNotifications.h"
#include "desktop/DesktopWorkspace.h"
#include "desktop/FreedesktopNotifications.h"
#include "desktop/LauncherEntryIcon.h"
#include "core/quarantine/StoredQuarantineFolder.h"
#include "desktop/QtAlerts.h"
#include "desktop/QuarantineHost.h"
#include "desktop/QtRunLoop.h"
#include "desktop/QtSystemFeedback.h"
#include "desktop/TerminationSignals.h"
#include "platform/base/Identifiers.h"
#include "platform/base/PreferenceKeys.h"
#include "platform/base/Resources.h"
#include "platform/base/SystemLog.h"
#include "platform/base/VisibleText.h"

namespace korvane::app {
namespace {

// Copies by explicit length, so a path keeps its exact bytes even when it is not valid UTF-8.
// Order, duplicates and empty entries are kept as they come.
std::vector<std::string> bytesOf(const QList<QByteArray>& paths) {
  std::vector<std::string> list;
  for (const QByteArray& path : paths) list.emplace_back(path.constData(), static_cast<std::size_t>(path.size()));
  return list;
}

}  // namespace

// The order follows the dependencies: whatever the controller receives by reference or plain
// pointer exists before it, and whatever reads the controller's lists or preferences comes after
// it. Moving a step across the creation of controller_ would dereference a null pointer or hand
// one out.
AppComposition::AppComposition(Options options) {
  loop_ = std::make_unique<desktop::QtRunLoop>();
  window_ = std::make_unique<MainWindow>();
  alerts_ = std::make_unique<desktop::QtAlerts>(window_.get());
  notifications_ = std::make_unique<desktop::FreedesktopNotifications>(desktop::FreedesktopNotifications::Identity{});
  workspace_ = std::make_unique<desktop::DesktopWorkspace>();
  feedback_ = std::make_unique<desktop::QtSystemFeedback>();
  distributed_ = std::make_unique<desktop::DBusDistributedNotifications>();
  actions_ = new ActionTable(*window_);
  toolbar_ = new MainToolbar(*window_->toolbar());
  actions_->setToolbar(toolbar_);
  floatingPath_ = new FloatingPathWindow(window_.get());
  views_ = std::make_unique<MainWindowViews>(*window_, *actions_);
  icon_ = std::make_unique<desktop::LauncherEntryIcon>();
  views_->setApplicationIcon(icon_.get());

  // The environment takes plain pointers to the alerts and the notifier. Both stay owned by this
  // object and outlive the controller, which the destructor resets explicitly.
  core::KVUtils::Environment environment;
  environment.programIdentifier = identifiers::kApp;
  environment.application = {"korvane", options.shortVersion};
  environment.alerts = alerts_.get();
  environment.notifier = notifications_.get();
  // Without candidates in the options, the environment keeps its own default list.
  if (options.systemCandidates) environment.systemCandidates = *options.systemCandidates;
  environment.store = options.store;

  AppController::Services services;
  // This closes the loop for leaving: the controller's terminate() ends in quit() below, and its
  // relaunch for a new version ends in relaunch().
  services.lifecycle = this;
  services.workspace = workspace_.get();
  services.feedback = feedback_.get();
  services.notifications = distributed_.get();
  services.instructionsPage = resources::folder() + "/doc/engine-installation.html";
  services.donationPage = "https://korvane.org/donate";
  services.helpPage = resources::folder() + "/doc/help.html";
  packages_ = std::make_unique<PackageKitPackages>();
  services.systemPackages = packages_.get();
  services.icon = icon_.get();
  services.userNotifications = notifications_.get();
  services.alerts = alerts_.get();
  services.applicationVersion = options.shortVersion;
  loginItem_ = std::make_unique<AutostartLoginItem>();
  services.loginItem = loginItem_.get();
  services.regexTutorialPage = resources::folder() + "/doc/regular-expressions.html";
  // One views object fills every role except the window commands, which this object implements
  // itself. The initializer is positional, so its order must match the fields of Views.
  AppController::Views views{*views_, *views_, *views_, *views_, *views_, *views_, this, views_.get()};
  // The check reads its address from the controller's preferences, which exist once the controller does.
  controller_ = std::make_unique<AppController>(*loop_, std::move(environment), options.buildNumber, views,
                                                std::move(services));
  updateCheck_ = std::make_unique<FeedUpdateCheck>(controller_->utils().preferences(), options.shortVersion);
  controller_->setApplicationUpdateCheck(updateCheck_.get());
  // The window is built only when the preferences ask for it, and stays owned here while the
  // caller gets a plain pointer. If the factory runs again, the new window is constructed before
  // the old one is destroyed.
  controller_->prefs().setWindowFactory([this](PrefsController& prefs) {
    prefsWindow_ = std::make_unique<PrefsWindow>(prefs);
    return prefsWindow_.get();
  });
  // The version is captured by value because options ends with the constructor, while this
  // callback can run much later.
  controller_->prefs().setProfileSource([version = options.shortVersion] { return system_profile::collect(version); });

  sourceModel_ = new SourceListModel(controller_->sources(), SourceListModel::rootFileSystemLabel(), window_.get());
  window_->sourceView()->setModel(sourceModel_);
  views_->setSourceModel(sourceModel_);
  infectedTable_ = new InfectedTable(*window_->infectedView(), controller_->infected().list());
  views_->setInfectedTable(infectedTable_);
  // The controller must know the new selection before the actions are validated, since the command
  // context reads the selection from it.
  infectedTable_->onSelectionChanged([this](std::vector<std::size_t> rows) {
    controller_->infectedSelectionChanged(std::move(rows));
    actions_->revalidate();
  });
  // setModel above has to come first, because it gives the view the selection model connected
  // here. The signal carries only what changed, so the whole selection is read again each time.
  QObject::connect(window_->sourceView()->selectionModel(), &QItemSelectionModel::selectionChanged, window_.get(),
                   [this] { controller_->sources().selectionChanged(selectedSourceRows()); });
  // Paths dropped on the list are only added as sources. Paths dropped on the window go through
  // openFiles instead, the same entry that launch requests use.
  QObject::connect(sourceModel_, &SourceListModel::pathsDropped, window_.get(), [this](const QList<QByteArray>& paths) {
    controller_->sources().addFilesToSourceListFromArray(bytesOf(paths));
  });
  QObject::connect(window_.get(), &MainWindow::filesDropped, window_.get(),
                   [this](const QList<QByteArray>& paths) { controller_->openFiles(bytesOf(paths)); });
  // The gate yields true only while neither a scan nor an update is running, and it is evaluated
  // at the time of asking.
  window_->setDropGate([this] { return !controller_->utils().scanning() && !controller_->utils().updating(); });

  // The folder and the scanner are looked up on each call instead of being captured now, so a
  // changed preference or a newly found engine is seen without rebuilding the host.
  core::QuarantineEnvironment quarantine;
  quarantine.folder = [this] {
    return core::storedQuarantineFolder(controller_->utils().readPreferenceForKey(keys::kQuarantineFolder));
  };
  // An engine path of /opt/engine gives /opt/engine/bin/clamscan; with no engine known the result
  // is empty.
  quarantine.scanner = [this]() -> std::optional<std::string> {
    const auto engine = std::as_const(controller_->utils()).enginePath();
    return engine ? std::optional<std::string>(*engine + "/bin/clamscan") : std::nullopt;
  };
  quarantine.alerts = alerts_.get();
  quarantine_ = std::make_unique<desktop::QuarantineHost>(*loop_, std::move(quarantine), workspace_.get(),
                                                          controller_->infected().actions());
  quarantine_->start();

  buildCommands();
  // Closing the window and receiving a termination signal both enter terminate(), which ignores
  // repeated calls, so the two may overlap.
  QObject::connect(window_.get(), &MainWindow::closeRequested, window_.get(), [this] { controller_->terminate(); });

  termination_ = std::make_unique<desktop::TerminationSignals>([this] { controller_->terminate(); });

  WindowFrame::restore(*window_, controller_->utils());
  // A layout that cannot be loaded or built must not stop the application from starting, so the
  // exception ends here.
  try {
    toolbar_->setItems(ToolbarLayout::load(controller_->utils()));
  } catch (const std::exception& error) {
    // The window still works from its menus.
    systemlog::write(std::string("could not build the toolbar: ") + error.what());
    for (int beep = 0; beep < 3; ++beep) feedback_->beep();
  }
  // Runs after a toolbar failure too, so that the menu items start out in the right state.
  actions_->revalidate();
}

// Members not reset here are destroyed afterwards in reverse order of declaration, which leaves
// the run loop, declared first, until last.
AppComposition::~AppComposition() {
  termination_.reset();  // a late signal must not reach a controller that is gone
  // The preferences window was built over the controller's PrefsController, so it has to go while
  // that still exists.
  prefsWindow_.reset();
  // The table observes the controller's list: it goes first.
  views_->setInfectedTable(nullptr);
  // The table is deleted by hand, once the views have let go of their pointer to it.
  delete infectedTable_;
  infectedTable_ = nullptr;
  // Focus moves while the window goes: nothing may validate against a controller that is gone.
  QObject::disconnect(qApp, nullptr, actions_, nullptr);
  actions_->setContextSource({});
  controller_.reset();  // its workers stop before the window and the loop go
  window_.reset();
}

// The two launching calls must keep this order around the request. openFiles is called even with
// an empty list, and the controller adds whether it is still starting up when it passes the files
// on.
void AppComposition::launch(const desktop::LaunchRequest& request, bool altHeld) {
  window_->show();
  controller_->applicationWillFinishLaunching(altHeld);
  for (const std::string& url : request.urls) controller_->getUrl(url);
  controller_->openFiles(request.files);
  controller_->applicationDidFinishLaunching();
}

// Only an empty request raises the window here. A later start with two files opens them and leaves
// the window where it is, as far as this method goes.
void AppComposition::handOver(const desktop::LaunchRequest& request) {
  for (const std::string& url : request.urls) controller_->getUrl(url);
  controller_->openFiles(request.files);
  if (request.empty()) bringForward();
}

// A minimised window has to leave that state first, since show() alone would keep it minimised.
void AppComposition::bringForward() {
  if (window_->isMinimized()) window_->showNormal();
  window_->show();
  window_->raise();
  window_->activateWindow();
}

// The flag makes a second call harmless. The window frame is written before the preferences are
// synced, so that the sync includes it.
void AppComposition::quit() {
  if (quitting_) return;
  quitting_ = true;
  WindowFrame::remember(*window_, controller_->utils());
  controller_->utils().syncPrefs();
  // exit, not quit: quit asks the windows to close, and the main window's close means "quit".
  QCoreApplication::exit(0);
}

// The flag is set first because quit() ends the event loop; relaunchRequested() can then be read
// once the loop has returned.
void AppComposition::relaunch() {
  relaunchRequested_ = true;
  quit();
}

// The selection model promises no order, so the rows are sorted: selecting row 4 and then row 1
// gives {1, 4}. The controller relies on this when it takes the first row as the topmost. With no
// selection model the list is empty.
std::vector<std::size_t> AppComposition::selectedSourceRows() const {
  std::vector<std::size_t> rows;
  const QItemSelectionModel* selection = window_->sourceView()->selectionModel();
  if (selection == nullptr) return rows;
  for (const QModelIndex& index : selection->selectedIndexes()) rows.push_back(static_cast<std::size_t>(index.row()));
  std::sort(rows.begin(), rows.end());
  return rows;
}

CommandContext AppComposition::commandContext() const { return controller_->commandContext(); }

// Needs the controller and the window's widgets in place. Each way of giving a command ends in
// perform() or performToolbarItem(), so the same checks apply whatever the origin.
void AppComposition::buildCommands() {
  actions_->setContextSource([this] { return commandContext(); });
  // Copy and Select All follow the focus and the console's selection, so their shortcuts work at once.
  QObject::connect(qApp, &QApplication::focusChanged, actions_, [this] { actions_->revalidate(); });
  QObject::connect(window_->console(), &QPlainTextEdit::copyAvailable, actions_, [this] { actions_->revalidate(); });
  // The monitor's item says what choosing it does now: the process table is read again as its menu opens.
  QObject::connect(actions_, &ActionTable::menuAboutToShow, window_.get(), [this](Menu menu) {
    if (menu == Menu::Window) controller_->sentry().refresh([this](bool) { actions_->revalidate(); });
  });
  // queryKeyboardModifiers asks for the keys held at this moment, not those of the last event
  // handled, so Alt counts if it is down when the command is chosen.
  QObject::connect(actions_, &ActionTable::commandChosen, window_.get(), [this](Command command) {
    perform(command, QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
  });
  // The signal's command is ignored, because performToolbarItem looks it up from the item.
  QObject::connect(toolbar_, &MainToolbar::commandChosen, window_.get(), [this](ToolbarItem item, Command) {
    performToolbarItem(item, QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
  });
  QObject::connect(toolbar_, &MainToolbar::customizeRequested, window_.get(), [this] { customizeToolbar(); });
  // The buttons leave altHeld at its default, so holding Alt makes no difference to them, and a
  // disabled command beeps.
  QObject::connect(window_->addSourceButton(), &QPushButton::clicked, window_.get(),
                   [this] { perform(Command::Open); });
  QObject::connect(window_->removeSourceButton(), &QPushButton::clicked, window_.get(),
                   [this] { perform(Command::RemoveFromSourceList); });

  QListView* sources = window_->sourceView();
  actions_->bindShortcutTo(Command::RemoveFromSourceList, sources);
  QMenu* sourceMenu = actions_->contextMenu(sourceListContextMenu(), sources);
  sources->setContextMenuPolicy(Qt::CustomContextMenu);
  // If the focus was elsewhere, taking it fires focusChanged, which revalidates the actions before
  // the menu appears. The position is in viewport coordinates, hence the mapping through the
  // viewport and not the list itself.
  QObject::connect(sources, &QWidget::customContextMenuRequested, window_.get(), [sources, sourceMenu](QPoint at) {
    sources->setFocus(Qt::PopupFocusReason);
    sourceMenu->popup(sources->viewport()->mapToGlobal(at));
  });
  // Each path ends in a newline, the last one included, so /a and /b become two complete lines.
  // Without a selection there is no text at all, as opposed to an empty one.
  actions_->setCopyText(sources, [this]() -> std::optional<QString> {
    const std::vector<std::string> paths = controller_->sources().pathsOfRows(selectedSourceRows());
    if (paths.empty()) return std::nullopt;
    QString text;
    for (const std::string& path : paths) text += qtString(path) + QLatin1Char('\n');
    return text;
  });
  QTableView* infected = window_->infectedView();
  actions_->setCopyText(infected, [this]() -> std::optional<QString> {
    const auto text = controller_->infected().copyText();
    if (!text) return std::nullopt;
    return qtString(*text);
  });
  QMenu* infectedMenu = actions_->contextMenu(infectedListContextMenu(), infected);
  infected->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(infected, &QWidget::customContextMenuRequested, window_.get(), [infected, infectedMenu](QPoint at) {
    infected->setFocus(Qt::PopupFocusReason);
    infectedMenu->popup(infected->viewport()->mapToGlobal(at));
  });
}

// open() returns at once, so the choice arrives through accepted. The dialog deletes itself after
// closing, and its paths are read while it still exists.
void AppComposition::showAddPanel() {
  auto* dialog = new AddSourcesDialog(window_.get());
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QDialog::accepted, window_.get(),
                   [this, dialog] { controller_->sources().addChosenFiles(dialog->chosenPaths()); });
  dialog->open();
}

// The row is the controller's index, which for sources is also the row on screen. In a sorted
// infected table, record 0 may be shown at row 5, so it is translated first.
void AppComposition::showFloatingPath(PathList list, std::size_t row, const std::string& path) {
  QAbstractItemView* view = list == PathList::Sources ? static_cast<QAbstractItemView*>(window_->sourceView())
                                                      : static_cast<QAbstractItemView*>(window_->infectedView());
  // The infected table may be sorted: its row of that record.
  const int shownRow = list == PathList::Infected ? infectedTable_->viewRowOf(row) : static_cast<int>(row);
  // A negative row means the record has no row in the view, which leaves nothing to place the path
  // beside.
  if (shownRow < 0) return;
  floatingPath_->showPath(*view, shownRow, qtString(text::visibleText(path)));
}

void AppComposition::hideFloatingPath() { floatingPath_->hide(); }

void AppComposition::showQuarantine() { quarantine_->showWindow(); }

// Runs state.command and not the command passed in, so validation can substitute another one. The
// check uses a context built now, since the state may have changed since the menu was last
// validated.
void AppComposition::perform(Command command, bool altHeld) {
  const MenuItemState state = validateMenuItem(command, commandContext());
  if (!state.enabled) {
    feedback_->beep();
    return;
  }
  performCommand(*controller_, state.command, CommandSender{altHeld});
  actions_->revalidate();
}

// An item whose row has no command is ignored without a beep; the beep is kept for commands that
// exist but are disabled.
void AppComposition::performToolbarItem(ToolbarItem item, bool altHeld) {
  const ToolbarItemRow& row = rowOf(item);
  if (!row.command) return;
  if (!validateToolbarItem(item, commandContext())) {
    feedback_->beep();
    return;
  }
  performCommand(*controller_, *row.command, CommandSender{altHeld});
  actions_->revalidate();
}

void AppComposition::customizeToolbar() {
  if (window_->findChild<ToolbarCustomizeDialog*>()) return;  // one at a time
  auto* dialog = new ToolbarCustomizeDialog(toolbar_->items(), window_.get());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QDialog::accepted, window_.get(), [this, dialog] {
    // Saving comes before the visible change: if it fails, the status line shows why and the
    // toolbar keeps its old items, matching what is stored.
    if (const auto failure = ToolbarLayout::save(controller_->utils(), dialog->chosenItems())) {
      views_->setStatus(*failure);
      return;
    }
    toolbar_->setItems(dialog->chosenItems());
    actions_->revalidate();
  });
  dialog->open();
}

}  // namespace korvane::app
