#pragma once
// A list of the preferences window with its Add and Remove buttons. Add
// appends an empty exclusion, or for the other lists shows the add dialog
// (several files and folders) as a sheet on the window. When the list is
// shown anew, the rows selected before stay selected where they still are.
#include <QWidget>

#include <memory>
#include <vector>

#include "platform/plist/PlistValue.h"

class QPushButton;
class QTableView;

namespace korvane::prefs {
class EditSession;
}

namespace korvane::app {

class PreferenceListModel;

class PreferenceListEditor final : public QWidget {
  Q_OBJECT
 public:
  // name: the list's accessible name and the stem of its object names.
  PreferenceListEditor(std::shared_ptr<prefs::EditSession> session, int columnCount, const QString& name,
                       QWidget* parent);

  PreferenceListModel* model() const { return model_; }
  QTableView* table() const { return table_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* removeButton() const { return remove_; }
  void reload();
  // Copy: the selected rows as text on the clipboard (Ctrl+C in the list
  // does the same), or a beep when none is selected.
  void copySelection();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void addEntries();
  void removeSelected();
  void updateRemoveButton();
  void rememberSelection();
  void restoreSelection();

  PreferenceListModel* model_ = nullptr;
  QTableView* table_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* remove_ = nullptr;
  plist::Array selectedEntries_;
};

}  // namespace korvane::app
