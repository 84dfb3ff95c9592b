/*
 * Ties the quarantine folder to the program's infected list and to the Quarantine window. Changes
 * seen by the folder watch and changes reported through the environment's callback both end in
 * followQuarantine() on the same actions. The window is made by the first showWindow() and reused
 * afterwards.
 */
#include "desktop/QuarantineHost.h"

#include "core/infected/QuarantineListSync.h"
#include "desktop/QuarantineWindow.h"

namespace korvane::desktop {

QuarantineHost::QuarantineHost(RunLoop& loop, core::QuarantineEnvironment environment, Workspace* workspace,
                               core::InfectedFileActions& actions, QObject* parent)
    : QObject(parent), work_(&loop), environment_(std::move(environment)), workspace_(workspace), actions_(actions) {
  // Set before a window can exist, because showWindow() gives the window its own copy of
  // environment_.
  environment_.runWork = work_.runner();
  environment_.changed = [this] { core::followQuarantine(actions_); };
  connect(&watch_, &QuarantineFolderWatch::changed, this, &QuarantineHost::folderChanged);
}

QuarantineHost::~QuarantineHost() = default;

void QuarantineHost::start() { watch_.watch(environment_.folder ? environment_.folder() : std::nullopt); }

void QuarantineHost::folderChanged() {
  core::followQuarantine(actions_);  // the window follows the folder itself
}

void QuarantineHost::showWindow() {
  if (!window_) window_ = std::make_unique<QuarantineWindow>(environment_, workspace_);
  start();  // the preferences may name another folder by now
  window_->showAndActivate();
}

}  // namespace korvane::desktop
