/*
 * Goes through all descendants of a window in three passes and builds each missing name from the
 * owner's spoken name and a word from the string table. The passes depend on their order, as a
 * name given to a combo box's list serves as the owner's name for that list's scroll bars.
 */
#include "desktop/AccessibleNames.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QComboBox>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include "platform/base/StringTable.h"

namespace korvane::desktop {
namespace {

QString text(const char* key) { return QString::fromStdString(strings::text(key)); }

// What a screen reader calls the control: its own name, or its label's.
QString spokenName(QWidget& widget) {
  // A name set on the widget wins; otherwise Qt's accessibility interface is asked, and without
  // one the result is empty.
  if (!widget.accessibleName().isEmpty()) return widget.accessibleName();
  if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget)) return face->text(QAccessible::Name);
  return {};
}

void nameIfUnnamed(QWidget* part, const QString& name) {
  // Names already present are kept, so a second call on the same window does not rename anything.
  if (part != nullptr && part->accessibleName().isEmpty() && !name.isEmpty()) part->setAccessibleName(name);
}

QString partOf(const QString& owner, const QString& part) {
  // Without an owner's name the part stands alone, with no leading comma.
  return owner.isEmpty() ? part : owner + QStringLiteral(", ") + part;
}

}  // namespace

void nameUnnamedParts(QWidget& window) {
  // Combo boxes first: their lists are scroll areas named after them.
  for (auto* combo : window.findChildren<QComboBox*>()) {
    const QString owner = spokenName(*combo);
    nameIfUnnamed(combo->view(), partOf(owner, text("ACCESSIBLE_CHOICES")));
  }
  for (auto* area : window.findChildren<QAbstractScrollArea*>()) {
    const QString owner = spokenName(*area);
    nameIfUnnamed(area->verticalScrollBar(), partOf(owner, text("ACCESSIBLE_VERTICAL_SCROLL_BAR")));
    nameIfUnnamed(area->horizontalScrollBar(), partOf(owner, text("ACCESSIBLE_HORIZONTAL_SCROLL_BAR")));
  }
  for (auto* bar : window.findChildren<QToolBar*>()) {
    // Qt gives its overflow button this object name, and the search relies on it.
    for (auto* button : bar->findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
      nameIfUnnamed(button, text("ACCESSIBLE_MORE_TOOLBAR_ITEMS"));
  }
}

}  // namespace korvane::desktop
