#pragma once
// The quarantine as each program carries it: the Quarantine window (made when
// first shown) and the program's infected list kept in step with the
// quarantine folder, whichever program or window changed it. One piece for the
// main application and the monitor; each hands in how it reads its own
// preferences and engine.
//
//   desktop::QuarantineHost quarantine(loop, {folder, scanner, &alerts}, &workspace, infectedActions);
//   quarantine.start();          // follows the folder from now on
//   quarantine.showWindow();     // Window ▸ Open Quarantine, or the tray's item
#include <QObject>

#include <memory>

#include "core/infected/FileWorkQueue.h"
#include "core/infected/InfectedFileActions.h"
#include "core/quarantine/QuarantineController.h"
#include "desktop/QuarantineFolderWatch.h"
#include "desktop/ports/Workspace.h"

namespace korvane::desktop {

class QuarantineWindow;

class QuarantineHost final : public QObject {
  Q_OBJECT

 public:
  // environment's runWork and changed are the host's own; loop, workspace and
  // actions must outlive the host.
  QuarantineHost(RunLoop& loop, core::QuarantineEnvironment environment, Workspace* workspace,
                 core::InfectedFileActions& actions, QObject* parent = nullptr);
  ~QuarantineHost() override;

  void start();
  void showWindow();
  // The window once it was shown.
  QuarantineWindow* window() const { return window_.get(); }

 private:
  void folderChanged();

  core::FileWorkQueue work_;
  core::QuarantineEnvironment environment_;
  Workspace* workspace_;
  core::InfectedFileActions& actions_;
  QuarantineFolderWatch watch_;
  std::unique_ptr<QuarantineWindow> window_;
};

}  // namespace korvane::desktop
