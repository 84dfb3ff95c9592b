#pragma once
// The infected list on the main window: the shared table model behind a
// sorting proxy (click a column header to sort; unsorted it shows the order
// found), the selection handed to the list's controller as list rows in
// selection order, and the clipboard.
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

#include "app/logic/infected/InfectedTableView.h"
#include "core/infected/InfectedList.h"

class QSortFilterProxyModel;
class QTableView;

namespace korvane::desktop {
class InfectedTableModel;
}

namespace korvane::app {

class InfectedTable final : public QObject, public InfectedTableView {
  Q_OBJECT
 public:
  InfectedTable(QTableView& view, core::InfectedList& list);
  ~InfectedTable() override;

  // Called with the selected list rows whenever the selection changes.
  void onSelectionChanged(std::function<void(std::vector<std::size_t>)> handler) { selected_ = std::move(handler); }

  desktop::InfectedTableModel& model() { return *model_; }
  QSortFilterProxyModel& proxy() { return *proxy_; }
  // The list rows selected now, in selection order.
  std::vector<std::size_t> selectedListRows() const;
  // The table row (in the order shown) of a list row; -1 when it is not shown.
  int viewRowOf(std::size_t listRow);

  void clearInfectedSelection() override;
  void putOnClipboard(const std::string& text) override;

 private:
  QTableView& view_;
  desktop::InfectedTableModel* model_;
  QSortFilterProxyModel* proxy_;
  std::function<void(std::vector<std::size_t>)> selected_;
};

}  // namespace korvane::app
