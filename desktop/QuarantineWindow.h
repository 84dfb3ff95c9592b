#pragma once
// The Quarantine window of both programs: the held items of the quarantine
// folder (QuarantineController holds the rules), sortable, with multiple
// selection, a row of buttons, a context menu, the keyboard (Return restores,
// Delete deletes, Ctrl+C copies, Ctrl+W closes) and a status line. It follows
// the folder on disk, so items that come or go through the other program
// show at once.
#include <QMainWindow>

#include <memory>
#include <vector>

#include "core/quarantine/QuarantineController.h"
#include "desktop/QuarantineFolderWatch.h"
#include "desktop/QuarantineTableModel.h"
#include "desktop/ports/Workspace.h"

class QLabel;
class QMenu;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;

namespace korvane::desktop {

class QuarantineWindow final : public QMainWindow, private core::QuarantineView {
  Q_OBJECT

 public:
  // workspace reveals held items; it must outlive the window.
  QuarantineWindow(core::QuarantineEnvironment environment, Workspace* workspace, QWidget* parent = nullptr);
  ~QuarantineWindow() override;

  // Lists the folder afresh, shows the window and gives the table the focus.
  void showAndActivate();
  // Lists the folder afresh (the preferences named another one, or it changed).
  void refresh();

  core::QuarantineController& controller() { return *controller_; }
  QTableView* table() const { return table_; }
  // Selected rows as the controller numbers them, in the table's order.
  std::vector<std::size_t> selectedRows() const;

 private:
  void showRows(const std::vector<core::QuarantineRow>& rows) override;
  std::optional<std::string> chooseFolder(const std::string& title) override;
  void showMessage(const std::string& text) override;
  void reveal(const std::vector<std::string>& paths) override;
  void copyText(const std::string& text) override;
  void beep() override;

  QPushButton* addButton(const char* objectName, const QString& title,
                         void (core::QuarantineController::*action)(const std::vector<std::size_t>&));
  void validate();

  Workspace* workspace_;
  std::unique_ptr<core::QuarantineController> controller_;
  QuarantineTableModel* model_ = nullptr;
  QSortFilterProxyModel* sorted_ = nullptr;
  QTableView* table_ = nullptr;
  QLabel* status_ = nullptr;
  QMenu* contextMenu_ = nullptr;
  QPushButton* restore_ = nullptr;
  QPushButton* restoreTo_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* deleteAll_ = nullptr;
  QPushButton* checkAgain_ = nullptr;
  QPushButton* reveal_ = nullptr;
  QPushButton* copy_ = nullptr;
  QuarantineFolderWatch watch_;
};

}  // namespace korvane::desktop
