/*
 * Edits a toolbar's item set in two lists. The right list's rows are the only record of the
 * choice; the left one is worked out from them, so whatever adds, removes or replaces rows on the
 * right ends in refillAvailable(), which also sets the buttons' states. Moving keeps the set as it
 * is and needs only updateButtons(). The caller passes the current items in and reads
 * chosenItems() back; nothing is applied or stored here.
 */
#include "app/qt/ToolbarCustomizeDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/qt/MainToolbar.h"
#include "desktop/AccessibleNames.h"
#include "app/qt/QtText.h"

namespace korvane::app {
namespace {

// Holds the ToolbarItem as an int. Entries are told apart by this and not by their text, which is
// localised.
constexpr int kItemRole = Qt::UserRole + 1;

ToolbarItem itemOf(const QListWidgetItem* entry) { return static_cast<ToolbarItem>(entry->data(kItemRole).toInt()); }

// The accessible name drops the mnemonic mark, so "&Up" is read as "Up"; text() returns a copy, so
// the button keeps its mnemonic.
QPushButton* button(const char* key, const char* objectName, QWidget* parent) {
  auto* made = new QPushButton(qtText(key), parent);
  made->setObjectName(QString::fromLatin1(objectName));
  made->setAccessibleName(made->text().remove(QLatin1Char('&')));
  return made;
}

QListWidget* list(const char* key, const char* objectName, QWidget* parent) {
  auto* made = new QListWidget(parent);
  made->setObjectName(QString::fromLatin1(objectName));
  made->setAccessibleName(qtText(key));
  made->setSelectionMode(QAbstractItemView::ExtendedSelection);
  made->setIconSize(QSize(24, 24));
  return made;
}

}  // namespace

ToolbarCustomizeDialog::ToolbarCustomizeDialog(const std::vector<ToolbarItem>& current, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("customizeToolbarDialog"));
  setWindowTitle(qtText("CUSTOMIZE_TITLE"));
  setAccessibleName(qtText("CUSTOMIZE_TITLE"));

  available_ = list("CUSTOMIZE_AVAILABLE", "availableItems", this);
  chosen_ = list("CUSTOMIZE_CHOSEN", "toolbarItems", this);
  auto* availableLabel = new QLabel(qtText("CUSTOMIZE_AVAILABLE"), this);
  availableLabel->setBuddy(available_);
  auto* chosenLabel = new QLabel(qtText("CUSTOMIZE_CHOSEN"), this);
  chosenLabel->setBuddy(chosen_);

  add_ = button("CUSTOMIZE_ADD", "addItem", this);
  remove_ = button("CUSTOMIZE_REMOVE", "removeItem", this);
  up_ = button("CUSTOMIZE_UP", "moveItemUp", this);
  down_ = button("CUSTOMIZE_DOWN", "moveItemDown", this);
  defaults_ = button("CUSTOMIZE_DEFAULTS", "restoreDefaultItems", this);
  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  for (QPushButton* each : {add_, remove_, up_, down_}) middle->addWidget(each);
  middle->addStretch(1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName(QStringLiteral("customizeButtons"));
  // A button with ResetRole emits neither accepted nor rejected, so the dialog stays open after
  // the defaults are put back, and Cancel still discards them.
  buttons->addButton(defaults_, QDialogButtonBox::ResetRole);
  for (QAbstractButton* each : buttons->buttons()) {
    if (each->accessibleName().isEmpty()) each->setAccessibleName(each->text().remove(QLatin1Char('&')));
  }
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* grid = new QGridLayout(this);
  grid->addWidget(availableLabel, 0, 0);
  grid->addWidget(chosenLabel, 0, 2);
  grid->addWidget(available_, 1, 0);
  grid->addLayout(middle, 1, 1);
  grid->addWidget(chosen_, 1, 2);
  grid->addWidget(buttons, 2, 0, 1, 3);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);

  connect(add_, &QPushButton::clicked, this, &ToolbarCustomizeDialog::addSelected);
  connect(remove_, &QPushButton::clicked, this, &ToolbarCustomizeDialog::removeSelected);
  connect(up_, &QPushButton::clicked, this, [this] { moveSelected(-1); });
  connect(down_, &QPushButton::clicked, this, [this] { moveSelected(1); });
  connect(defaults_, &QPushButton::clicked, this,
          [this] { setChosen(std::vector<ToolbarItem>(defaultToolbarItems().begin(), defaultToolbarItems().end())); });
  connect(available_, &QListWidget::itemSelectionChanged, this, &ToolbarCustomizeDialog::updateButtons);
  connect(chosen_, &QListWidget::itemSelectionChanged, this, &ToolbarCustomizeDialog::updateButtons);
  // The slots ignore the item the signal carries: a double click acts on the list's whole
  // selection, as the button does.
  connect(available_, &QListWidget::itemDoubleClicked, this, &ToolbarCustomizeDialog::addSelected);
  connect(chosen_, &QListWidget::itemDoubleClicked, this, &ToolbarCustomizeDialog::removeSelected);

  // Comes after the buttons are made, because it ends in updateButtons(), which uses them.
  setChosen(current);
  desktop::nameUnnamedParts(*this);
  resize(560, 420);
}

// The entry belongs to no list yet; the caller must insert it into one, which then owns it.
QListWidgetItem* ToolbarCustomizeDialog::makeItem(ToolbarItem item) const {
  const ToolbarItemRow& row = rowOf(item);
  auto* entry = new QListWidgetItem(MainToolbar::iconFor(row.themeIcon, row.image), qtText(row.paletteLabelKey));
  entry->setData(kItemRole, static_cast<int>(item));
  entry->setData(Qt::AccessibleTextRole, entry->text());
  if (row.toolTipKey) entry->setToolTip(qtText(row.toolTipKey));
  return entry;
}

std::vector<ToolbarItem> ToolbarCustomizeDialog::chosenItems() const {
  std::vector<ToolbarItem> items;
  for (int row = 0; row < chosen_->count(); ++row) items.push_back(itemOf(chosen_->item(row)));
  return items;
}

void ToolbarCustomizeDialog::refillAvailable() {
  const std::vector<ToolbarItem> shown = chosenItems();
  available_->clear();
  for (ToolbarItem item : allowedToolbarItems()) {
    // Spacers stay on offer however many the toolbar has. With A, B and a spacer allowed and A and
    // a spacer chosen, the left list shows B and the spacer.
    if (!isSpacer(item) && std::find(shown.begin(), shown.end(), item) != shown.end()) continue;
    available_->addItem(makeItem(item));
  }
  updateButtons();
}

void ToolbarCustomizeDialog::setChosen(const std::vector<ToolbarItem>& items) {
  chosen_->clear();
  for (ToolbarItem item : items) chosen_->addItem(makeItem(item));
  refillAvailable();
}

void ToolbarCustomizeDialog::addSelected() {
  // Added after the toolbar's selected item, else at the end.
  const QList<QListWidgetItem*> picked = available_->selectedItems();
  if (picked.isEmpty()) return;
  // With five toolbar items and only row 1 marked, two picked items go to rows 2 and 3; with none
  // marked, to rows 5 and 6.
  int at = chosen_->count();
  if (const QList<QListWidgetItem*> marked = chosen_->selectedItems(); !marked.isEmpty()) {
    at = chosen_->row(marked.back()) + 1;
  }
  // Cleared only once the position has been read from it; afterwards just the added items are
  // selected.
  chosen_->clearSelection();
  for (QListWidgetItem* entry : picked) {
    QListWidgetItem* added = makeItem(itemOf(entry));
    chosen_->insertItem(at++, added);
    added->setSelected(true);
  }
  // Must come last: picked points at entries of the left list, and the refill deletes them.
  refillAvailable();
}

void ToolbarCustomizeDialog::removeSelected() {
  // takeItem() gives up ownership, hence the delete. The row is looked up anew for each entry,
  // since every removal shifts the rows below it.
  for (QListWidgetItem* entry : chosen_->selectedItems()) delete chosen_->takeItem(chosen_->row(entry));
  refillAvailable();
}

void ToolbarCustomizeDialog::moveSelected(int by) {
  std::vector<int> rows;
  for (QListWidgetItem* entry : chosen_->selectedItems()) rows.push_back(chosen_->row(entry));
  if (rows.empty()) return;
  // selectedItems() promises no row order, but the end check and the moves below need one.
  std::sort(rows.begin(), rows.end());
  // The selection moves as a whole or not at all: with rows 0 and 2 selected, Up moves neither, so
  // their spacing is kept.
  if ((by < 0 && rows.front() == 0) || (by > 0 && rows.back() == chosen_->count() - 1)) return;
  // Moving down starts with the lowest row. For B and C in A B C D, C goes to row 3 and then B to
  // row 2, giving A D B C; starting with B would carry B along twice and leave C behind.
  if (by > 0) std::reverse(rows.begin(), rows.end());
  for (int row : rows) {
    QListWidgetItem* entry = chosen_->takeItem(row);
    chosen_->insertItem(row + by, entry);
    // Taking an entry out loses its selection; setting it again lets the next click move the same
    // items.
    entry->setSelected(true);
  }
  updateButtons();
}

void ToolbarCustomizeDialog::updateButtons() {
  const bool chosenSelection = !chosen_->selectedItems().isEmpty();
  add_->setEnabled(!available_->selectedItems().isEmpty());
  remove_->setEnabled(chosenSelection);
  // Up and Down stay enabled at the ends of the list too; moveSelected() then returns without a
  // change.
  up_->setEnabled(chosenSelection);
  down_->setEnabled(chosenSelection);
}

}  // namespace korvane::app
