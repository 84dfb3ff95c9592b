#pragma once
// "Customize Toolbar…": the items the user may add on the left, the toolbar's
// items in their order on the right; add, remove, move up and down, and go
// back to the default set. Spaces and separators can be added any number of
// times, every other item once.
#include <QDialog>

#include <vector>

#include "app/logic/commands/ToolbarItems.h"

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace korvane::app {

class ToolbarCustomizeDialog final : public QDialog {
  Q_OBJECT
 public:
  ToolbarCustomizeDialog(const std::vector<ToolbarItem>& current, QWidget* parent = nullptr);

  std::vector<ToolbarItem> chosenItems() const;

  QListWidget* availableList() const { return available_; }
  QListWidget* toolbarList() const { return chosen_; }

 private:
  QListWidgetItem* makeItem(ToolbarItem item) const;
  void refillAvailable();
  void setChosen(const std::vector<ToolbarItem>& items);
  void addSelected();
  void removeSelected();
  void moveSelected(int by);
  void updateButtons();

  QListWidget* available_ = nullptr;
  QListWidget* chosen_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* remove_ = nullptr;
  QPushButton* up_ = nullptr;
  QPushButton* down_ = nullptr;
  QPushButton* defaults_ = nullptr;
};

}  // namespace korvane::app
