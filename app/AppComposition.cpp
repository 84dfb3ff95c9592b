#include "app/AppComposition.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>

#include "app/qt/ActionTable.h"
#include "app/qt/AddSourcesDialog.h"
#include "app/qt/FeedUpdateCheck.h"
#include "app/qt/PackageKitPackages.h"
#include "app/qt/MainWindow.h"
#include "app/qt/MainWindowViews.h"
#include "app/qt/QtText.h"
#include "app/qt/SourceListModel.h"
#include "app/qt/WindowFrame.h"
#include "desktop/DBusDistributedNotifications.h"
#include "desktop/DesktopWorkspace.h"
#include "desktop/FreedesktopNotifications.h"
#include "desktop/QtAlerts.h"
#include "desktop/QtRunLoop.h"
#include "desktop/QtSystemFeedback.h"
#include "desktop/TerminationSignals.h"
#include "platform/base/Identifiers.h"
#include "platform/base/Resources.h"

namespace korvane::app {
namespace {

std::vector<std::string> bytesOf(const QList<QByteArray>& paths) {
  std::vector<std::string> list;
  for (const QByteArray& path : paths) list.emplace_back(path.constData(), static_cast<std::size_t>(path.size()));
  return list;
}

}  // namespace

AppComposition::AppComposition(Options options) {
  loop_ = std::make_unique<desktop::QtRunLoop>();
  window_ = std::make_unique<MainWindow>();
  alerts_ = std::make_unique<desktop::QtAlerts>(window_.get());
  notifications_ = std::make_unique<desktop::FreedesktopNotifications>(desktop::FreedesktopNotifications::Identity{});
  workspace_ = std::make_unique<desktop::DesktopWorkspace>();
  feedback_ = std::make_unique<desktop::QtSystemFeedback>();
  distributed_ = std::make_unique<desktop::DBusDistributedNotifications>();
  actions_ = new ActionTable(*window_, *window_->toolbar());
  views_ = std::make_unique<MainWindowViews>(*window_, *actions_);

  core::KVUtils::Environment environment;
  environment.programIdentifier = identifiers::kApp;
  environment.application = {"korvane", options.shortVersion};
  environment.alerts = alerts_.get();
  environment.notifier = notifications_.get();
  if (options.systemCandidates) environment.systemCandidates = *options.systemCandidates;
  environment.store = options.store;

  AppController::Services services;
  services.lifecycle = this;
  services.workspace = workspace_.get();
  services.feedback = feedback_.get();
  services.notifications = distributed_.get();
  services.instructionsPage = resources::folder() + "/doc/engine-installation.html";
  services.donationPage = "https://korvane.org/donate";
  packages_ = std::make_unique<PackageKitPackages>();
  services.systemPackages = packages_.get();
  AppController::Views views{*views_, *views_, *views_, *views_, *views_, *views_};
  // The check reads its address from the controller's preferences, which exist once the controller does.
  controller_ = std::make_unique<AppController>(*loop_, std::move(environment), options.buildNumber, views,
                                                std::move(services));
  updateCheck_ = std::make_unique<FeedUpdateCheck>(controller_->utils().preferences(), options.shortVersion);
  controller_->setApplicationUpdateCheck(updateCheck_.get());

  sourceModel_ = new SourceListModel(controller_->sources(), SourceListModel::rootFileSystemLabel(), window_.get());
  window_->sourceView()->setModel(sourceModel_);
  views_->setSourceModel(sourceModel_);
  QObject::connect(window_->sourceView()->selectionModel(), &QItemSelectionModel::selectionChanged, window_.get(),
                   [this] { controller_->sources().selectionChanged(selectedSourceRows()); });
  QObject::connect(sourceModel_, &SourceListModel::pathsDropped, window_.get(), [this](const QList<QByteArray>& paths) {
    controller_->sources().addFilesToSourceListFromArray(bytesOf(paths));
  });
  QObject::connect(window_.get(), &MainWindow::filesDropped, window_.get(),
                   [this](const QList<QByteArray>& paths) { controller_->openFiles(bytesOf(paths)); });
  window_->setDropGate([this] { return !controller_->utils().scanning() && !controller_->utils().updating(); });

  actions_->setContextSource([this] { return commandContext(); });
  // The monitor's item says what choosing it does now.
  QObject::connect(actions_, &ActionTable::menuAboutToShow, window_.get(), [this](Menu menu) {
    if (menu != Menu::Window) return;
    controller_->sentry().refresh([this](bool running) {
      actions_->action(Command::ToggleSentry)->setText(qtText(running ? "STOP_SENTRY" : "LAUNCH_SENTRY"));
    });
  });
  QObject::connect(actions_, &ActionTable::commandChosen, window_.get(), [this](Command command) {
    perform(command, QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
  });
  QObject::connect(window_->addSourceButton(), &QPushButton::clicked, window_.get(),
                   [this] { perform(Command::AddSource); });
  QObject::connect(window_->removeSourceButton(), &QPushButton::clicked, window_.get(),
                   [this] { perform(Command::RemoveSource); });
  QObject::connect(window_.get(), &MainWindow::closeRequested, window_.get(), [this] { controller_->terminate(); });

  termination_ = std::make_unique<desktop::TerminationSignals>([this] { controller_->terminate(); });

  WindowFrame::restore(*window_, controller_->utils());
  actions_->revalidate();
}

AppComposition::~AppComposition() {
  termination_.reset();  // a late signal must not reach a controller that is gone
  controller_.reset();  // its workers stop before the window and the loop go
  window_.reset();
}

void AppComposition::launch(const desktop::LaunchRequest& request, bool altHeld) {
  window_->show();
  controller_->applicationWillFinishLaunching(altHeld);
  for (const std::string& url : request.urls) controller_->getUrl(url);
  controller_->openFiles(request.files);
  controller_->applicationDidFinishLaunching();
}

void AppComposition::handOver(const desktop::LaunchRequest& request) {
  for (const std::string& url : request.urls) controller_->getUrl(url);
  controller_->openFiles(request.files);
  if (request.empty()) bringForward();
}

void AppComposition::bringForward() {
  if (window_->isMinimized()) window_->showNormal();
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void AppComposition::quit() {
  if (quitting_) return;
  quitting_ = true;
  WindowFrame::remember(*window_, controller_->utils());
  controller_->utils().syncPrefs();
  // exit, not quit: quit asks the windows to close, and the main window's close means "quit".
  QCoreApplication::exit(0);
}

void AppComposition::relaunch() {
  relaunchRequested_ = true;
  quit();
}

std::vector<std::size_t> AppComposition::selectedSourceRows() const {
  std::vector<std::size_t> rows;
  const QItemSelectionModel* selection = window_->sourceView()->selectionModel();
  if (selection == nullptr) return rows;
  for (const QModelIndex& index : selection->selectedIndexes()) rows.push_back(static_cast<std::size_t>(index.row()));
  std::sort(rows.begin(), rows.end());
  return rows;
}

CommandContext AppComposition::commandContext() const {
  core::KVUtils& utils = controller_->utils();
  CommandContext context;
  context.startingUp = controller_->startingUp();
  context.scanning = utils.scanning() || controller_->scanStarting();
  context.updating = utils.updating();
  context.sourceSelection = !selectedSourceRows().empty();
  context.scanLogExists = controller_->logs().canOpenScanLog();
  context.updateLogExists = controller_->logs().canOpenUpdateLog();
  return context;
}

void AppComposition::showAddDialog() {
  auto* dialog = new AddSourcesDialog(window_.get());
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QDialog::accepted, window_.get(),
                   [this, dialog] { controller_->sources().addChosenFiles(dialog->chosenPaths()); });
  dialog->open();
}

void AppComposition::perform(Command command, bool altHeld) {
  const CommandContext context = commandContext();
  const bool fromToolbar = rowOf(command).onToolbar;
  if (!isEnabled(command, context, !fromToolbar)) {
    feedback_->beep();
    return;
  }
  switch (command) {
    case Command::AddSource: showAddDialog(); break;
    case Command::RemoveSource: controller_->sources().remove(selectedSourceRows()); break;
    case Command::StartScan: {
      const auto paths = controller_->sources().pathsOfRows(selectedSourceRows());
      if (paths.empty())
        showAddDialog();
      else
        controller_->startScan(paths);
      break;
    }
    case Command::Stop: controller_->stopProcess(); break;
    case Command::UpdateDefs: controller_->updateDefs(); break;
    case Command::OpenScanLog: controller_->openScanLog(altHeld); break;
    case Command::OpenUpdateLog: controller_->openUpdateLog(); break;
    case Command::ToggleSentry: controller_->toggleSentry(); break;
    case Command::Quit: controller_->terminate(); break;
  }
  actions_->revalidate();
}

}  // namespace korvane::app
