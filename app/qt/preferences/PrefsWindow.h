#pragma once
// The preferences window: a toolbar of the seven panes (icon and label,
// one marked), the pane shown below it, and Save and Cancel. Closing the
// window is Cancel. A pane change resizes the window to the pane, its top
// edge kept. The window forwards to PrefsController and holds no rules.
#include <QDialog>

#include <array>
#include <memory>

#include "desktop/QtRunLoop.h"

#include "app/logic/preferences/PrefsWindowView.h"

class QAction;
class QActionGroup;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolBar;
class QVBoxLayout;

namespace korvane::prefs {
class ChangeObserver;
}

namespace korvane::app {

class PrefsBindings;
class PrefsController;
class PreferenceListEditor;

class PrefsWindow final : public QDialog, public PrefsWindowView {
  Q_OBJECT
 public:
  explicit PrefsWindow(PrefsController& controller, QWidget* parent = nullptr);
  ~PrefsWindow() override;

  // ---- PrefsWindowView ----
  void bringToFront() override;
  void hide() override;
  void showPane(PrefsPane pane) override;
  void reloadValues() override;
  void setLogButtonsEnabled(bool scanLog, bool updateLog) override;
  void chooseFolder(std::function<void(const std::string& path)> chosen) override;
  void showSaveError(const std::string& text) override;

  QToolBar* toolbar() const { return toolbar_; }
  QAction* paneAction(PrefsPane pane) const { return actions_[static_cast<std::size_t>(pane)]; }
  QWidget* pane(PrefsPane pane) const { return panes_[static_cast<std::size_t>(pane)]; }
  PreferenceListEditor* scheduledPaths() const { return scheduledPaths_; }
  PreferenceListEditor* watchedFolders() const { return watchedFolders_; }
  PreferenceListEditor* exclusions() const { return exclusions_; }
  QPushButton* saveButton() const;
  QPushButton* cancelButton() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  QWidget* buildPane(PrefsPane pane);
  QWidget* buildQuarantineFolder(QWidget* parent);
  QWidget* buildLogButtons(QWidget* parent);
  QWidget* buildRegexLink(QWidget* parent);
  QWidget* buildSystemProfile(QWidget* parent);
  PreferenceListEditor* buildList(int columns, const char* nameKey, QWidget* parent);
  void addPaneSwitchingKeys();
  void showNeighbourPane(int step);  // step: +1 the next pane, -1 the one before, round
  void watchStore();
  // The lists the window has not edited read the store: another program's save shows.
  void reloadLists();

  PrefsController& controller_;
  QToolBar* toolbar_ = nullptr;
  QActionGroup* group_ = nullptr;
  std::array<QAction*, 7> actions_{};
  std::array<QWidget*, 7> panes_{};
  QWidget* holder_ = nullptr;
  QVBoxLayout* holderLayout_ = nullptr;
  QWidget* shown_ = nullptr;
  bool showingPane_ = false;  // checking a pane's action to match what is shown
  QLabel* saveError_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
  PrefsBindings* bindings_ = nullptr;
  PreferenceListEditor* scheduledPaths_ = nullptr;
  PreferenceListEditor* watchedFolders_ = nullptr;
  PreferenceListEditor* exclusions_ = nullptr;
  QLineEdit* quarantineField_ = nullptr;
  QPushButton* openScanLog_ = nullptr;
  QPushButton* openUpdateLog_ = nullptr;
  bool hiding_ = false;
  desktop::QtRunLoop loop_;
  std::unique_ptr<prefs::ChangeObserver> storeWatch_;  // ended before loop_
};

}  // namespace korvane::app
