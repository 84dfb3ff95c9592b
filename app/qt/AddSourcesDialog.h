#pragma once
// The add dialog of the source list: files and folders, several at once, no
// new folders, and a check box that shows hidden files at once. The file
// system is read by QFileSystemModel's own thread.
#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class QCheckBox;
class QFileSystemModel;
class QLineEdit;
class QTreeView;

namespace korvane::app {

class AddSourcesDialog final : public QDialog {
  Q_OBJECT
 public:
  explicit AddSourcesDialog(QWidget* parent, const QString& startFolder = {});

  QCheckBox* showHiddenFilesCheckBox() const { return showHidden_; }
  QTreeView* fileView() const { return view_; }
  // The chosen items as paths (bytes).
  std::vector<std::string> chosenPaths() const;
  void setShowHiddenFiles(bool show);
  QLineEdit* locationField() const { return location_; }

 private:
  void followTypedLocation(const QString& text);
  static QString expandedPath(const QString& typed);  // "~/" as the home folder

  QFileSystemModel* model_ = nullptr;
  QTreeView* view_ = nullptr;
  QLineEdit* location_ = nullptr;
  QCheckBox* showHidden_ = nullptr;
  QString typed_;  // the location as typed, until a row is picked again
  bool followingTyped_ = false;
};

}  // namespace korvane::app
