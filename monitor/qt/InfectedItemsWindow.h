#pragma once
// The monitor's infected-items window: the shared infected table (file name,
// infection, status), its four-item toolbar and its context menu, both
// enabled by the monitor's rules; Ctrl+A, Ctrl+C, Ctrl+W and Ctrl+Q (which
// asks first). Every control has an accessible name; the table has the
// keyboard focus when the window opens.
#include <QMainWindow>

#include <functional>
#include <memory>
#include <vector>

#include "core/infected/InfectedList.h"
#include "desktop/InfectedTableModel.h"
#include "monitor/logic/detections/InfectedItemsView.h"
#include "monitor/qt/CommandMenu.h"

class QAction;
class QTableView;
class QToolBar;

namespace korvane::monitor {

class FloatingPathWindow;

class InfectedItemsWindow final : public QMainWindow, public InfectedItemsView {
  Q_OBJECT
 public:
  struct Handlers {
    CommandHandler commands;                           // menus: SentryMenus' rules
    std::function<bool(SentryCommand)> toolbarEnabled;  // toolbar: InfectedToolbar's rules
    std::function<void()> quitFromKeyboard;
  };

  InfectedItemsWindow(core::InfectedList& list, Handlers handlers, QWidget* parent = nullptr);
  ~InfectedItemsWindow() override;

  void showAndActivate() override;
  bool isKeyWindow() const override;
  std::vector<std::size_t> selectedRows() const override;
  void clearSelection() override;
  void selectAll() override;
  void showFloatingPath(std::size_t row, const std::string& path) override;
  void hideFloatingPath() override;
  bool putOnClipboard(const std::string& text) override;

  // Enables the toolbar and the menu items afresh.
  void validate();

  QTableView* table() const { return table_; }
  QToolBar* toolbar() const { return toolbar_; }
  QMenu* contextMenu() const { return contextMenu_; }
  desktop::InfectedTableModel& model() { return *model_; }
  FloatingPathWindow* floatingPath() const { return floating_; }

 private:
  void buildToolbar();
  QAction* addShortcut(const char* objectName, const QList<QKeySequence>& keys, const std::function<void()>& run);

  Handlers handlers_;
  std::unique_ptr<desktop::InfectedTableModel> model_;
  QTableView* table_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QMenu* contextMenu_ = nullptr;
  CommandMenu* contextItems_ = nullptr;
  FloatingPathWindow* floating_ = nullptr;
  std::vector<std::pair<QAction*, SentryCommand>> toolbarActions_;
};

}  // namespace korvane::monitor
