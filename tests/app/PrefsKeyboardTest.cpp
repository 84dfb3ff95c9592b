// The preferences window as a keyboard user and a screen reader use it: pane
// buttons reached by Tab and switched by keys and by accessibility actions,
// tables that Tab leaves, and fields whose typed, pasted or screen-reader
// input is saved alike.
#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QToolBar>

#include "app/logic/preferences/PrefsControls.h"
#include "app/logic/preferences/PrefsPanes.h"
#include "app/qt/preferences/PreferenceListEditor.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "tests/app/PrefsWindowFixture.h"

using namespace korvane;
namespace keys = core::keys;
using app::PrefsPane;

namespace {

class PrefsKeyboardTest : public test::PrefsWindowFixture {
 protected:
  // Key events and focus depend on an active window, so every test starts with one. The check is
  // non-fatal because GoogleTest's fatal assertions cannot be used in a constructor.
  PrefsKeyboardTest() {
    window_->show();
    window_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_));
  }

  PrefsPane shownPane() const {
    for (const auto& row : app::prefs_panes::table()) {
      if (window_->pane(row.pane)->isVisible()) return row.pane;
    }
    ADD_FAILURE() << "no pane shown";
    return PrefsPane::General;
  }
  // The toolbar makes a widget for each action added to it, and this looks that widget up. It is
  // null for an action that is not on the toolbar, which is why callers check it or the interface
  // obtained from it.
  QWidget* paneButton(PrefsPane pane) const {
    return window_->findChild<QToolBar*>()->widgetForAction(window_->paneAction(pane));
  }
  // Goes through the pane's action, as a click would, and waits until the pane is visible, so that
  // what follows acts on the new pane.
  void show(PrefsPane pane) {
    window_->paneAction(pane)->trigger();
    ASSERT_TRUE(test::spinUntil([&] { return window_->pane(pane)->isVisible(); }));
  }
};

// The order of the pane table is what the tests expect of both the digits and the stepping keys.
// The list is built once, so the returned reference stays valid.
const std::vector<PrefsPane>& panesInOrder() {
  static const std::vector<PrefsPane> panes = [] {
    std::vector<PrefsPane> order;
    for (const auto& row : app::prefs_panes::table()) order.push_back(row.pane);
    return order;
  }();
  return panes;
}

TEST_F(PrefsKeyboardTest, AltAndTheDigitOfAPaneShowsIt) {
  // Counts down so that the first pane has to be reached from another one and is not simply
  // showing already. The test i-- > 0 ends the loop at index 0 without the unsigned index wrapping
  // round.
  for (std::size_t i = panesInOrder().size(); i-- > 0;) {
    // Qt's codes for the digit keys follow one another, so index 0 gives Key_1 and index 2 gives
    // Key_3. This holds for at most nine panes.
    QTest::keyClick(window_, static_cast<Qt::Key>(Qt::Key_1 + static_cast<int>(i)), Qt::AltModifier);
    ASSERT_TRUE(test::spinUntil([&] { return window_->pane(panesInOrder()[i])->isVisible(); })) << i;
    EXPECT_TRUE(window_->paneAction(panesInOrder()[i])->isChecked());
  }
}

TEST_F(PrefsKeyboardTest, ControlTabAndPageKeysStepThroughThePanesRound) {
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int by;
  };
  // Qt reports Tab pressed with Shift as Key_Backtab, so the backward step needs that key and not
  // Key_Tab with another modifier.
  const Step steps[] = {
      {Qt::Key_Tab, Qt::ControlModifier, 1},
      {Qt::Key_PageDown, Qt::ControlModifier, 1},
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1},
      {Qt::Key_PageUp, Qt::ControlModifier, -1},
  };
  const auto count = static_cast<int>(panesInOrder().size());
  for (const Step& step : steps) {
    show(panesInOrder().front());
    int at = 0;
    // Once round and one further, so the wrap at either end is crossed.
    for (int i = 0; i <= count; ++i) {
      // Keys go to whatever has the focus, as a user's would.
      QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : window_;
      QTest::keyClick(focused, step.key, step.modifiers);
      // The remainder in C++ takes the sign of the dividend, so count is added before the second
      // one. With six panes, stepping back from 0 gives -1, then 5, the last pane; stepping on
      // from 5 gives 6, then 0.
      at = ((at + step.by) % count + count) % count;
      const PrefsPane expected = panesInOrder()[static_cast<std::size_t>(at)];
      ASSERT_TRUE(test::spinUntil([&] { return window_->pane(expected)->isVisible(); }))
          << "key " << step.key << " step " << i;
    }
  }
}

TEST_F(PrefsKeyboardTest, PaneButtonsTakeTheFocusAndTheirScreenReaderActionsShowThePane) {
  for (const PrefsPane pane : panesInOrder()) {
    QWidget* button = paneButton(pane);
    ASSERT_NE(button, nullptr);
    // Qt gives the buttons it makes for toolbar actions no focus policy, so Tab reaches them only
    // if the window sets one itself.
    EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << test::accessibleName(button).toStdString();
  }
  // Each action a screen reader offers for a pane button does what a click does.
  for (const QString& actionName :
       {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
    for (const PrefsPane pane : panesInOrder()) {
      // Starts from a different pane each time, since an action on the pane already shown would
      // pass without doing anything.
      show(pane == PrefsPane::General ? PrefsPane::Advanced : PrefsPane::General);
      QAccessibleInterface* face = QAccessible::queryAccessibleInterface(paneButton(pane));
      ASSERT_NE(face, nullptr);
      ASSERT_NE(face->actionInterface(), nullptr);
      // Not every button offers both actions. One that is not offered is passed over, as a screen
      // reader could not choose it.
      if (!face->actionInterface()->actionNames().contains(actionName)) continue;
      face->actionInterface()->doAction(actionName);
      EXPECT_TRUE(test::spinUntil([&] { return window_->pane(pane)->isVisible(); }))
          << actionName.toStdString() << " on " << test::accessibleName(paneButton(pane)).toStdString();
    }
  }
  // Space on a focused pane button shows its pane.
  show(PrefsPane::General);
  paneButton(PrefsPane::Logging)->setFocus();
  QTest::keyClick(paneButton(PrefsPane::Logging), Qt::Key_Space);
  EXPECT_TRUE(test::spinUntil([&] { return window_->pane(PrefsPane::Logging)->isVisible(); }));
}

TEST_F(PrefsKeyboardTest, TabLeavesTheListsAndArrowsMoveWithin) {
  show(PrefsPane::Exclude);
  QTableView* table = window_->exclusions()->table();
  table->setFocus();
  ASSERT_TRUE(test::spinUntil([&] { return table->hasFocus(); }));
  // A table view can use Tab to step from cell to cell, which would trap a keyboard user inside
  // the list. Both directions are tried, with the focus put back in between.
  QTest::keyClick(table, Qt::Key_Tab);
  EXPECT_FALSE(table->hasFocus()) << "Tab stayed in the list";
  table->setFocus();
  QTest::keyClick(table, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_FALSE(table->hasFocus()) << "Shift+Tab stayed in the list";
}

TEST_F(PrefsKeyboardTest, TypedPastedAndScreenReaderTextIsEditedAlike) {
  show(PrefsPane::Advanced);
  auto* options = control<QLineEdit>(keys::kAdditionalCmdLineArgs);
  ASSERT_NE(options, nullptr);
  // Reads the session and not the field, and gives an empty string if the value is missing or is
  // no string. Nothing is saved between the steps, so each check shows that the edit reached the
  // session straight away.
  const auto stored = [&] {
    const auto value = session().value(keys::kAdditionalCmdLineArgs);
    return value && value->string() ? *value->string() : std::string();
  };
  options->setFocus();
  QTest::keyClicks(options, "--typed");
  EXPECT_EQ(stored(), "--typed");

  options->selectAll();
  // Replaces the selected text without any key event, so a field that took its value from key
  // presses would still hold the typed text.
  options->insert(QStringLiteral("--pasted"));  // what a paste does
  EXPECT_EQ(stored(), "--pasted");

  // A screen reader's SetTextContents replaces the whole text.
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(options);
  ASSERT_NE(face, nullptr);
  ASSERT_NE(face->editableTextInterface(), nullptr);
  // The range runs from 0 to the current length, so nothing of the pasted text is left. The field
  // and the session are both checked, as either could change without the other.
  face->editableTextInterface()->replaceText(0, face->textInterface()->characterCount(), QStringLiteral("--spoken"));
  EXPECT_EQ(options->text(), QStringLiteral("--spoken"));
  EXPECT_EQ(stored(), "--spoken");
}

TEST_F(PrefsKeyboardTest, TimesTakeTypedDigits) {
  show(PrefsPane::Schedule);
  auto* scanAt = control<QTimeEdit>(keys::kScheduleScanTime);
  ASSERT_NE(scanAt, nullptr);
  scanAt->setTime(QTime(2, 30));
  scanAt->setFocus();
  // Typed digits go to the current section. With the hours selected, 02:30 becomes 10:30 and the
  // minutes must stay as they were.
  scanAt->setCurrentSection(QDateTimeEdit::HourSection);
  QTest::keyClicks(scanAt, "10");
  EXPECT_EQ(scanAt->time(), QTime(10, 30));
  const auto value = session().value(keys::kScheduleScanTime);
  // Turns the stored value back into an hour and a minute, so the test does not depend on the form
  // in which the time is stored.
  const auto hourAndMinute = app::prefs_controls::timeOfDayOf(value);
  ASSERT_TRUE(hourAndMinute.has_value());
  EXPECT_EQ(hourAndMinute->first, 10);
  EXPECT_EQ(hourAndMinute->second, 30);
}

TEST_F(PrefsKeyboardTest, EveryScrollBarAndChoiceListHasAName) {
  for (const PrefsPane pane : panesInOrder()) {
    show(pane);
    // Scroll areas create their own scroll bars, so these are found by searching the window and
    // not by name. The parent's class in the message tells which widget has the unnamed one.
    for (auto* bar : window_->findChildren<QScrollBar*>())
      EXPECT_FALSE(bar->accessibleName().isEmpty()) << bar->parent()->metaObject()->className();
    // The list that drops down is a widget separate from the combo box, so a name given to the box
    // alone does not cover it.
    for (auto* combo : window_->findChildren<QComboBox*>())
      EXPECT_FALSE(combo->view()->accessibleName().isEmpty()) << combo->objectName().toStdString();
  }
}

}  // namespace
