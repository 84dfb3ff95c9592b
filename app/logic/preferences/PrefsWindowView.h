#pragma once
// The preferences window as its controller sees it.
#include <functional>
#include <optional>
#include <string>

#include "app/logic/preferences/PrefsPanes.h"

namespace korvane::app {

class PrefsWindowView {
 public:
  virtual ~PrefsWindowView() = default;

  // Shows the window (over other windows, even when the program is not active).
  virtual void bringToFront() = 0;
  virtual void hide() = 0;
  // The pane shown, the toolbar item marked, the frame and the title changed.
  virtual void showPane(PrefsPane pane) = 0;
  // Every control reads its value again (the edits were dropped or saved).
  virtual void reloadValues() = 0;
  virtual void setLogButtonsEnabled(bool scanLog, bool updateLog) = 0;
  // The folder chooser for the quarantine folder, as a sheet on the window:
  // one folder, new folders allowed. chosen runs with the path (bytes), or
  // not at all when the user cancels.
  virtual void chooseFolder(std::function<void(const std::string& path)> chosen) = 0;
  // A save that could not be written: the window stays open with the edits.
  virtual void showSaveError(const std::string& text) = 0;
};

}  // namespace korvane::app
