#pragma once
// The simple controls of a pane, built from the control table and bound to
// their keys' values in the window's edit session: a change is an edit at
// once, and reload() shows the session's values again (after Cancel, Save or
// an opening of the window).
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "app/logic/preferences/PrefsControls.h"

class QFormLayout;
class QWidget;

namespace korvane::prefs {
class EditSession;
}

namespace korvane::app {

class PrefsBindings final : public QObject {
  Q_OBJECT
 public:
  PrefsBindings(std::shared_ptr<prefs::EditSession> session, QObject* parent = nullptr);

  // Adds the controls of these rows to form (each named by its key, as the
  // object name, and by its label, as the accessible name).
  void build(const std::vector<PrefsControlRow>& rows, QFormLayout& form, QWidget* parent);
  void reload();

 private:
  QWidget* makeControl(const PrefsControlRow& row, QWidget* parent);

  std::shared_ptr<prefs::EditSession> session_;
  std::vector<std::function<void()>> reloaders_;
  bool reloading_ = false;  // a reload's own changes are no edits
};

}  // namespace korvane::app
