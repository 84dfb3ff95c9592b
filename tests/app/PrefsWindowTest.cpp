// The real preferences window offscreen, opened through the application:
// accessible names, the pane toolbar, the frame kept at the top, controls
// bound to the edit session, and drops of file names on its lists.
#include "app/AppComposition.h"

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTimeEdit>
#include <QClipboard>
#include <QTest>
#include <QToolBar>

#include "app/logic/preferences/PreferenceList.h"
#include "app/logic/tables/TableCopy.h"
#include "app/qt/AddSourcesDialog.h"
#include "app/qt/preferences/AutostartLoginItem.h"
#include "desktop/AutostartEntry.h"
#include "platform/base/Paths.h"
#include "platform/base/Resources.h"
#include "app/logic/preferences/PrefsControls.h"
#include "app/qt/preferences/PreferenceListEditor.h"
#include "app/qt/preferences/PreferenceListModel.h"
#include "app/qt/preferences/PrefsWindow.h"
#include "core/prefs/KVPathRecords.h"
#include "core/prefs/KVPreferenceKeys.h"
#include "core/selfupdate/UpdateSettings.h"
#include "platform/base/Identifiers.h"
#include "platform/base/StringTable.h"
#include "platform/plist/PathValue.h"
#include "platform/prefs/EditSession.h"
#include "platform/prefs/UserDefaults.h"
#include "tests/app/schedule/ScheduleTestSupport.h"
#include "tests/app/PrefsWindowFixture.h"
#include "tests/support/QtEventLoop.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace korvane;
namespace keys = core::keys;
using app::PrefsPane;

namespace {

using PrefsWindowTest = test::PrefsWindowFixture;

// The list goes in as raw bytes, so an escape such as %E9, which is not valid UTF-8 when decoded,
// reaches the model exactly as a test spelled it. The caller owns the returned object; the tests
// here hold it in a unique_ptr because a model handed a drop does not take it over.
QMimeData* uriList(const QByteArray& list) {
  auto* data = new QMimeData;
  data->setData(QStringLiteral("text/uri-list"), list);
  return data;
}

}  // namespace

// Walks the widget tree once for each pane in the table, so a control added to a pane later is
// checked without being listed here. The price is that it must be of one of the classes tested
// below to be noticed.
TEST_F(PrefsWindowTest, EveryControlOfEveryPaneHasAnAccessibleName) {
  ASSERT_NE(window_, nullptr);
  int checked = 0;
  for (const auto& row : app::prefs_panes::table()) {
    // Triggering the toolbar action takes the same path as a click on it. The wait that follows
    // matters because a widget on a pane still hidden would be skipped, and its missing name would
    // go unreported.
    window_->paneAction(row.pane)->trigger();
    ASSERT_TRUE(test::spinUntil([&] { return window_->pane(row.pane)->isVisible(); }));
    // The search covers the whole window, not just the pane, so the toolbar and its visible
    // buttons are looked at again on each round.
    for (QWidget* widget : window_->findChildren<QWidget*>()) {
      if (!widget->isVisible()) continue;
      const bool isControl = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractItemView*>(widget) ||
                             qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
                             qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QToolBar*>(widget);
      // Parts of a control: a spin box's line edit, a table's headers.
      const bool part = qobject_cast<QAbstractSpinBox*>(widget->parent()) || qobject_cast<QHeaderView*>(widget);
      // A header view is itself an item view and a spin box holds a line edit, so both pass the
      // class test above. They are left out because the name belongs to the control they are part
      // of.
      if (!isControl || part) continue;
      ++checked;
      // The name is asked of the accessibility interface, as a screen reader does, so text that a
      // widget supplies by itself, such as a button's label, counts as well as a name set
      // explicitly.
      EXPECT_FALSE(test::accessibleName(widget).isEmpty())
          << row.identifier << ": " << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }
  }
  // Without a lower bound the test would pass if no control were found at all, for instance if the
  // panes came up empty. The toolbar counts once per pane in this number.
  EXPECT_GE(checked, 40);
}

TEST_F(PrefsWindowTest, TheToolbarShowsOnePaneAtATimeAndKeepsTheTopEdge) {
  ASSERT_TRUE(test::spinUntil([&] { return window_->isVisible(); }));
  QStringList items;
  for (QAction* action : window_->toolbar()->actions()) {
    // The pane actions are recognised by being checkable; a separator or a plain action on the
    // toolbar does not enter the count of seven.
    if (action->isCheckable()) items << action->objectName();
  }
  EXPECT_EQ(items.size(), 7);
  EXPECT_EQ(items.front(), QStringLiteral("General Preferences"));
  EXPECT_EQ(window_->toolbar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  EXPECT_TRUE(window_->paneAction(PrefsPane::General)->isChecked());
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("General"));

  window_->move(40, 60);
  // A window system may apply a move later, so the position is awaited before it is taken as the
  // reference. y() includes the window frame, while geometry().top() below is the edge of the
  // contents; the two can differ by the title bar.
  ASSERT_TRUE(test::spinUntil([&] { return window_->y() == 60; }));
  const int top = window_->geometry().top();
  const int generalHeight = window_->height();
  // There is no wait after this trigger: the pane, the checked action, the title and the geometry
  // are all expected to have changed by the time it returns.
  window_->paneAction(PrefsPane::Schedule)->trigger();
  EXPECT_TRUE(window_->pane(PrefsPane::Schedule)->isVisible());
  EXPECT_FALSE(window_->pane(PrefsPane::General)->isVisible());
  EXPECT_TRUE(window_->paneAction(PrefsPane::Schedule)->isChecked());
  EXPECT_FALSE(window_->paneAction(PrefsPane::General)->isChecked());
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Schedules"));
  EXPECT_EQ(window_->geometry().top(), top);
  // The two panes must differ in height, or the check of the top edge would prove nothing: a
  // window that was not resized keeps its top anyway.
  EXPECT_NE(window_->height(), generalHeight);
}

// Runs one control of each kind through edit, Cancel, reopen and Save. An edit reaches the session
// at once, while the stored preferences change at Save.
TEST_F(PrefsWindowTest, ControlsEditTheSessionAndCancelShowsTheSavedValuesAgain) {
  auto* logScans = control<QCheckBox>(keys::kLogScans);
  auto* days = control<QComboBox>(keys::kScheduledScanDays);
  auto* time = control<QTimeEdit>(keys::kScheduleUpdateTime);
  auto* size = control<QSpinBox>(keys::kRotateScanlogWhenSizeReaches);
  auto* args = control<QLineEdit>(keys::kAdditionalCmdLineArgs);
  // A control is looked up by an object name equal to its preference key. Renaming either one, or
  // changing the widget's class, gives a null pointer, so the test stops here and not in a crash
  // further down.
  ASSERT_TRUE(logScans && days && time && size && args);
  EXPECT_TRUE(logScans->isChecked());
  EXPECT_EQ(days->currentText(), QStringLiteral("Never"));
  EXPECT_EQ(size->value(), 5120);

  logScans->click();
  days->setCurrentIndex(days->findText(QStringLiteral("Every Sunday")));
  // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
  // user. The signal is sent by hand so that the binding sees such a choice.
  emit days->activated(days->currentIndex());
  // The time edit and the spin box need no such help: their change signals are also emitted when
  // the value is set from code.
  time->setTime(QTime(6, 45));
  size->setValue(200);
  args->setText(QStringLiteral("--max-filesize=20M"));
  // As with the combo box, setText emits textChanged but not textEdited, so the user's typing has
  // to be imitated.
  emit args->textEdited(args->text());
  EXPECT_EQ(session().value(keys::kLogScans), plist::Value(false));
  // The menu's choice is stored as a number, not as the text shown. Reordering or renaming the
  // entries must not change the number that belongs to each.
  EXPECT_EQ(session().value(keys::kScheduledScanDays), plist::Value(11));
  EXPECT_EQ(app::prefs_controls::timeOfDayOf(session().value(keys::kScheduleUpdateTime)), std::make_pair(6, 45));
  EXPECT_EQ(session().value(keys::kRotateScanlogWhenSizeReaches), plist::Value(200));
  EXPECT_EQ(session().value(keys::kAdditionalCmdLineArgs), plist::Value("--max-filesize=20M"));

  // Cancel must drop the pending edits from the session as well as hide the window; otherwise the
  // reopened controls would show them again.
  window_->cancelButton()->click();
  EXPECT_FALSE(window_->isVisible());
  composition_->controller().openPrefs();
  // The pointers fetched at the start are used again after reopening, so this test relies on the
  // window keeping its widgets and refilling them, not building new ones.
  EXPECT_TRUE(logScans->isChecked());
  EXPECT_EQ(days->currentText(), QStringLiteral("Never"));
  EXPECT_EQ(size->value(), 5120);
  EXPECT_TRUE(args->text().isEmpty());
  // This reads the preferences folder through a store object of its own, not through the session.
  // An empty result shows that the cancelled edit was not written, not even as the default value.
  EXPECT_FALSE(stored(keys::kLogScans).has_value());

  // The box is ticked again after Cancel, so one click unticks it and false is what Save has to
  // write.
  logScans->click();
  window_->saveButton()->click();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(stored(keys::kLogScans), plist::Value(false));
}

// A string stands where the menu expects a number. Showing a default instead would be harmful,
// because Save could then replace a value that the user never touched.
TEST_F(PrefsWindowTest, AStoredValueOfTheWrongKindIsShownBlankAndKeptUntilChanged) {
  session().setValue(keys::kScheduledScanDays, plist::Value("weekdays"));
  composition_->controller().prefs().session().save();
  // The fixture already opened the window before the odd value existed; opening it again makes the
  // controls read the session anew.
  composition_->controller().openPrefs();
  auto* days = control<QComboBox>(keys::kScheduledScanDays);
  // An index of -1 is a combo box with nothing selected, which is how a value matching no entry is
  // shown.
  EXPECT_EQ(days->currentIndex(), -1);
  window_->saveButton()->click();
  EXPECT_EQ(stored(keys::kScheduledScanDays), plist::Value("weekdays"));
}

// Covers the route from a dropped URI list to the stored record: decoding to bytes, shortening the
// home folder to a tilde, the refusal of the root folder and the place where a drop lands.
TEST_F(PrefsWindowTest, DropsOnTheListsKeepTheirBytesAndRefuseTheRootFolder) {
  app::PreferenceListModel& scheduled = *window_->scheduledPaths()->model();
  app::PreferenceListModel& watched = *window_->watchedFolders()->model();
  // The tester listens to the model's signals and ends the program at the first inconsistency,
  // such as rows inserted without the matching begin and end calls.
  QAbstractItemModelTester scheduledTester(&scheduled, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QAbstractItemModelTester watchedTester(&watched, QAbstractItemModelTester::FailureReportingMode::Fatal);
  std::unique_ptr<QMimeData> withRoot(
      uriList("file://" + QByteArray::fromStdString(dir_ / "home/Documents") + "\r\nfile:///\r\n"));
  // Row and column -1 with an invalid parent mean a drop on the empty part of the list. One root
  // folder spoils the whole drop: the Documents entry beside it is not added either, so the row
  // count stays 0.
  EXPECT_FALSE(scheduled.canDropMimeData(withRoot.get(), Qt::CopyAction, -1, -1, {}));
  EXPECT_FALSE(scheduled.dropMimeData(withRoot.get(), Qt::CopyAction, -1, -1, {}));
  EXPECT_EQ(scheduled.rowCount(), 0);

  // The escapes decode to the single byte E9 and a line feed. The URI's path starts with the
  // test's home folder, so the record below holds a tilde, then /caf, the byte E9, a line feed and
  // the word line.
  std::unique_ptr<QMimeData> odd(uriList("file://" + QByteArray::fromStdString(dir_ / "home") + "/caf%E9%0Aline\r\n"));
  ASSERT_TRUE(scheduled.canDropMimeData(odd.get(), Qt::CopyAction, -1, -1, {}));
  ASSERT_TRUE(scheduled.dropMimeData(odd.get(), Qt::CopyAction, -1, -1, {}));
  EXPECT_EQ(session().value(keys::kScheduledScans),
            plist::Value(plist::Array{core::scheduledScanItem("~/caf\xE9\nline")}));
  // The view gets a readable form in which the odd byte and the line feed are spelled as escapes.
  // This text is for display; the bytes in the session stay as dropped.
  EXPECT_EQ(scheduled.data(scheduled.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("~/caf\\xE9\\nline"));

  std::unique_ptr<QMimeData> folders(uriList("file:///srv/a\r\nfile:///srv/b\r\n"));
  // Both folders are added in the order of the URI list, giving /srv/a at row 0 and /srv/b at row
  // 1.
  ASSERT_TRUE(watched.dropMimeData(folders.get(), Qt::CopyAction, -1, -1, {}));
  // Dropped on the second row: it goes in there.
  std::unique_ptr<QMimeData> between(uriList("file:///srv/c\r\n"));
  EXPECT_TRUE(watched.flags(watched.index(1, 0)).testFlag(Qt::ItemIsDropEnabled));
  // The parent index names the row under the pointer. The new folder takes row 1 and pushes /srv/b
  // to row 2, so the order becomes a, c, b.
  ASSERT_TRUE(watched.dropMimeData(between.get(), Qt::CopyAction, -1, -1, watched.index(1, 0)));
  EXPECT_EQ(watched.data(watched.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("/srv/c"));
  // A dropped folder starts with its second column ticked. Unticking it next gives the record for
  // /srv/c the false that the session is compared with below.
  EXPECT_EQ(watched.data(watched.index(1, 1), Qt::CheckStateRole).toInt(), Qt::Checked);
  ASSERT_TRUE(watched.setData(watched.index(1, 1), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(session().value(keys::kSentryFolderArray),
            plist::Value(plist::Array{core::watchedFolder("/srv/a"), core::watchedFolder("/srv/c", false),
                                      core::watchedFolder("/srv/b")}));
  // Nothing can be dragged out of these lists.
  EXPECT_FALSE(watched.flags(watched.index(0, 0)).testFlag(Qt::ItemIsDragEnabled));
}

// Follows the Add button through the dialog to the session. The fixture points HOME at the test's
// own folder, which is why the chosen path is recorded with a tilde.
TEST_F(PrefsWindowTest, TheAddButtonOfTheOtherListsAsksWithTheAddDialog) {
  test::makeFolder(dir_ / "home/Documents");
  window_->paneAction(PrefsPane::Schedule)->trigger();
  // The click has to return while the dialog is still open. A dialog run in a nested event loop
  // would block the test at this line.
  window_->scheduledPaths()->addButton()->click();
  auto* dialog = window_->findChild<app::AddSourcesDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  // The cast is unchecked and holds as long as the dialog's view sits directly on a file system
  // model. With a proxy model in between, both the cast and the index taken from it would be
  // wrong.
  auto* model = static_cast<QFileSystemModel*>(dialog->fileView()->model());
  const QModelIndex documents = model->index(QString::fromStdString(dir_ / "home/Documents"));
  dialog->fileView()->selectionModel()->select(documents,
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Accepting hands the selected rows to the list at once, so the session is read without running
  // the event loop.
  dialog->accept();
  EXPECT_EQ(session().value(keys::kScheduledScans), plist::Value(plist::Array{core::scheduledScanItem("~/Documents")}));
  EXPECT_EQ(window_->scheduledPaths()->model()->rowCount(), 1);
}

// This list holds patterns and not just paths, so its Add button opens no dialog but appends a row
// to be filled in cell by cell.
TEST_F(PrefsWindowTest, TheExclusionListEditsItsFourColumnsAndAddsAnEmptyRow) {
  app::PreferenceListEditor& editor = *window_->exclusions();
  app::PreferenceListModel& model = *editor.model();
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(model.columnCount(), 4);
  EXPECT_EQ(model.rowCount(), 3);  // the three samples
  EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("jpg$"));
  editor.addButton()->click();
  // Later lines address row 3, the new one, by number; if it were missing they would fail in a
  // less obvious way.
  ASSERT_EQ(model.rowCount(), 4);
  ASSERT_TRUE(model.setData(model.index(3, 1), QStringLiteral("\\.iso$"), Qt::EditRole));
  ASSERT_TRUE(model.setData(model.index(3, 2), Qt::Checked, Qt::CheckStateRole));
  ASSERT_TRUE(model.setData(model.index(3, 3), QStringLiteral("disc images"), Qt::EditRole));
  const auto list = session().value(keys::kExcludePatterns);
  ASSERT_TRUE(list && list->array() && list->array()->size() == 4);
  // Column 0 was not touched, yet the record says enabled: a new row starts ticked. The pattern,
  // the regular expression box and the comment come from columns 1, 2 and 3.
  EXPECT_EQ(list->array()->back(),
            plist::Value(plist::Dictionary{{keys::kExcludePattern, plist::Value("\\.iso$")},
                                           {keys::kExcludeEnabled, plist::Value(true)},
                                           {keys::kExcludeRegEx, plist::Value(true)},
                                           {keys::kExcludeComments, plist::Value("disc images")}}));
  editor.table()->selectRow(0);
  editor.removeButton()->click();
  EXPECT_EQ(model.rowCount(), 3);
}

// The table is filled even while the box is unticked, so users can see what would be sent before
// they agree to it.
TEST_F(PrefsWindowTest, TheAdvancedPaneShowsTheSystemProfileWhichIsOffUntilTicked) {
  auto* send = control<QCheckBox>("SelfUpdateSendSystemProfile");
  auto* profile = control<QTableView>("systemProfile");
  ASSERT_TRUE(send && profile);
  EXPECT_FALSE(send->isChecked());
  EXPECT_GE(profile->model()->rowCount(), 4);
  // The version is the short version that the fixture passes in its options, which shows that the
  // profile describes the running application and not a fixed sample.
  EXPECT_EQ(profile->model()->index(0, 1).data().toString(), QStringLiteral("0.1.0"));
}

// Goes through Cancel as well as Save, because a tick that survived Cancel could start update
// checks nobody asked for.
TEST_F(PrefsWindowTest, AutomaticUpdateChecksAreOffUntilTickedAndSavedOnlyBySave) {
  auto* automatic = control<QCheckBox>(selfupdate::kAutomaticChecksKey);
  ASSERT_NE(automatic, nullptr);
  EXPECT_EQ(test::accessibleName(automatic), QString::fromStdString(strings::text("PREFS_AUTOMATIC_UPDATE_CHECKS")));
  EXPECT_FALSE(automatic->isChecked()) << "no contact with the feed unless the user asks for it";

  automatic->click();
  EXPECT_FALSE(stored(selfupdate::kAutomaticChecksKey).has_value()) << "only Save writes it";
  window_->cancelButton()->click();
  composition_->controller().openPrefs();
  EXPECT_FALSE(automatic->isChecked());

  // Cancel left the box unticked, so this click ticks it and Save has to store true.
  automatic->click();
  window_->saveButton()->click();
  EXPECT_EQ(stored(selfupdate::kAutomaticChecksKey), plist::Value(true));
}

// Nothing is stored in the test's fresh home, so the tick seen first is the default. Unticking
// must write an explicit false, since a missing value reads as on.
TEST_F(PrefsWindowTest, UsingAllProcessorCoresIsOnUntilUnticked) {
  auto* cores = control<QCheckBox>(keys::kUseAllProcessorCores);
  ASSERT_NE(cores, nullptr);
  EXPECT_EQ(test::accessibleName(cores), QString::fromStdString(strings::text("PREFS_USE_ALL_CORES")));
  EXPECT_TRUE(cores->isChecked());
  cores->click();
  window_->saveButton()->click();
  EXPECT_EQ(stored(keys::kUseAllProcessorCores), plist::Value(false));
}

TEST_F(PrefsWindowTest, TheLoginItemIsTheAutostartEntryOfTheMonitorBesideUs) {
  // Without a path the item works out the monitor's place from the folder of the running program,
  // here the test executable itself. An empty optional from add or remove means that no error
  // occurred.
  app::AutostartLoginItem beside;
  ASSERT_EQ(beside.add(), std::nullopt);
  EXPECT_EQ(desktop::AutostartEntry::installedExecutable(),
            paths::parentFolder(resources::executablePath()) + "/korvane-sentry");
  app::AutostartLoginItem item(KORVANE_TEST_BIN_DIR "/korvane-sentry");
  // The second add overwrites the first entry instead of adding another beside it, so the
  // executable read back below is the new path.
  ASSERT_EQ(item.add(), std::nullopt);
  // The file is looked for in the private configuration folder set up by the fixture, so the
  // autostart entries of the person running the tests are left alone.
  const std::string entry = test::readFile(dir_ / "config/autostart/org.korvane.Korvane.Korvane-Sentry.desktop");
  EXPECT_NE(entry.find("Exec=" KORVANE_TEST_BIN_DIR "/korvane-sentry"), std::string::npos) << entry;
  EXPECT_EQ(desktop::AutostartEntry::installedExecutable(), KORVANE_TEST_BIN_DIR "/korvane-sentry");
  EXPECT_EQ(item.remove(), std::nullopt);
  EXPECT_FALSE(test::exists(dir_ / "config/autostart/org.korvane.Korvane.Korvane-Sentry.desktop"));
  EXPECT_EQ(item.remove(), std::nullopt);  // none left is no error
}

// The byte E9 followed by a full stop is not valid UTF-8, so the pattern cannot pass through a
// QString and come back unchanged. The model has to keep the original bytes until the text is
// really altered.
TEST_F(PrefsWindowTest, APatternThatIsNotUtf8KeepsItsBytesUntilTheUserRetypesIt) {
  const std::string odd = "~/caf\xE9.iso";
  session().setValue(keys::kExcludePatterns, plist::Value(plist::Array{core::exclusionRecordForPath(odd)}));
  // save returns an error if there is one, so an empty result is success.
  ASSERT_FALSE(session().save().has_value());
  composition_->controller().openPrefs();
  app::PreferenceListEditor& editor = *window_->exclusions();
  app::PreferenceListModel& model = *editor.model();
  ASSERT_EQ(model.rowCount(), 1);
  const QModelIndex pattern = model.index(0, 1);
  EXPECT_EQ(model.data(pattern, Qt::DisplayRole).toString(), QStringLiteral("~/caf\\xE9.iso"));

  // Other cells of the row, and the pattern's own editor left as it opened.
  ASSERT_TRUE(model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
  ASSERT_TRUE(model.setData(model.index(0, 3), QStringLiteral("an odd name"), Qt::EditRole));
  QAbstractItemDelegate* delegate = editor.table()->itemDelegate();
  QStyleOptionViewItem option;
  // The delegate is driven directly through the steps a view takes when a cell is opened and
  // closed without typing. If the model took the editor's text at face value, the pattern would
  // end up with a backslash, x, E and 9 in place of one byte.
  QWidget* cellEditor = delegate->createEditor(editor.table()->viewport(), option, pattern);
  ASSERT_NE(cellEditor, nullptr);
  delegate->setEditorData(cellEditor, pattern);
  delegate->setModelData(cellEditor, &model, pattern);
  // The editor was made outside the view's own editing, so no view will dispose of it.
  delete cellEditor;
  window_->saveButton()->click();
  const auto kept = stored(keys::kExcludePatterns);
  ASSERT_TRUE(kept && kept->array() && kept->array()->size() == 1);
  const plist::Value& row = kept->array()->front();
  EXPECT_EQ(plist::pathInRecord(&row, keys::kExcludePattern), odd);
  // The neighbouring edits must arrive while the pattern keeps its bytes; a model that protected
  // the pattern by refusing changes to the whole row would fail here.
  EXPECT_EQ(row.dictionary()->at(keys::kExcludeEnabled), plist::Value(false));
  EXPECT_EQ(row.dictionary()->at(keys::kExcludeComments), plist::Value("an odd name"));

  // What the user types replaces it.
  composition_->controller().openPrefs();
  // The index is fetched anew because a model index is not meant to be kept across changes to the
  // model, and reopening the window may reload it.
  ASSERT_TRUE(model.setData(model.index(0, 1), QStringLiteral("~/cafe.iso"), Qt::EditRole));
  window_->saveButton()->click();
  const auto retyped = stored(keys::kExcludePatterns);
  ASSERT_TRUE(retyped && retyped->array() && retyped->array()->size() == 1);
  EXPECT_EQ(plist::pathInRecord(&retyped->array()->front(), keys::kExcludePattern), "~/cafe.iso");
}

// Two changes to the same list meet here: an unsaved comment in the window and a record added from
// another part of the application. Neither may overwrite the other.
TEST_F(PrefsWindowTest, AnExclusionSavedElsewhereShowsAtOnceAndSurvivesTheWindowsSave) {
  app::PreferenceListModel& model = *window_->exclusions()->model();
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const int rows = model.rowCount();
  ASSERT_GT(rows, 0);
  ASSERT_TRUE(model.setData(model.index(0, 3), QStringLiteral("edited here"), Qt::EditRole));

  // As the infected list's "Exclude from future scans" saves it.
  app::AppController& controller = composition_->controller();
  const auto current = controller.utils().readPreferenceForKey(keys::kExcludePatterns);
  ASSERT_TRUE(current && current->array());
  // The list is copied because the value read is constant; the record is added to the copy and the
  // whole array is set again.
  plist::Array list = *current->array();
  list.push_back(core::exclusionRecordForPath("/srv/excluded"));
  controller.utils().setPreference(plist::Value(list), keys::kExcludePatterns);
  controller.prefs().savePrefsWithoutWindow();
  // No event loop runs between the save and this check, so the model must have taken up the new
  // row during the save call itself.
  ASSERT_EQ(model.rowCount(), rows + 1);
  EXPECT_EQ(model.data(model.index(rows, 1), Qt::DisplayRole).toString(), QStringLiteral("/srv/excluded"));
  EXPECT_EQ(model.data(model.index(0, 3), Qt::DisplayRole).toString(), QStringLiteral("edited here"));

  window_->saveButton()->click();
  const auto saved = stored(keys::kExcludePatterns);
  ASSERT_TRUE(saved && saved->array());
  ASSERT_EQ(saved->array()->size(), static_cast<std::size_t>(rows + 1));
  // The first record proves that the window's pending edit was saved, the last that the outside
  // record was not lost to it.
  EXPECT_EQ(saved->array()->front().dictionary()->at(keys::kExcludeComments), plist::Value("edited here"));
  EXPECT_EQ(saved->array()->back(), core::exclusionRecordForPath("/srv/excluded"));
}

namespace {

// The row count a view of the model knows: what the model last announced.
class AnnouncedRows {
 public:
  // Starts from the model's present count and from then on believes the signals alone, as a view
  // does. A row that appears or goes without a signal therefore leaves the two numbers apart.
  explicit AnnouncedRows(QAbstractItemModel& model) : model_(model), rows_(model.rowCount()) {
    QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { rows_ = model_.rowCount(); });
    // Both ends of the range are included: rows 3 to 4 inserted into a list of 3 add 4 - 3 + 1 = 2
    // and give 5.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [this](const QModelIndex&, int first, int last) { rows_ += last - first + 1; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [this](const QModelIndex&, int first, int last) { rows_ -= last - first + 1; });
  }
  int rows() const { return rows_; }
  // False means that the model's contents changed without an announcement, which would leave a
  // real view painting or selecting rows that no longer exist.
  bool match() const { return model_.rowCount() == rows_; }

 private:
  QAbstractItemModel& model_;
  int rows_;
};

}  // namespace

class PrefsWindowListTest : public PrefsWindowTest {
 protected:
  // As the monitor or another copy of the application saves the shared store.
  void saveElsewhere(const plist::Array& exclusions) {
    // A second store object on the same folder stands in for another process. The application's
    // session is not told of the write directly and has to notice it.
    prefs::UserDefaults other(identifiers::kApp, prefs::DomainStore::atFolder(dir_ / "config/korvane"));
    other.set(keys::kExcludePatterns, plist::Value(exclusions));
    // An ASSERT returns from this helper alone, not from the test that called it, and it needs the
    // helper to return void.
    ASSERT_FALSE(other.synchronize().has_value());
  }
  // Reads the session, not the rows shown, so tests can compare the two. A missing value or one
  // that is not a list gives an empty array.
  plist::Array exclusionsNow() {
    const auto list = session().value(keys::kExcludePatterns);
    return list && list->array() ? *list->array() : plist::Array{};
  }
  std::vector<int> selectedRows(app::PreferenceListEditor& editor) {
    std::vector<int> rows;
    // selectedRows reports rows whose columns are all selected, in the order of the selection;
    // sorting makes the result comparable with a plain list.
    for (const QModelIndex& index : editor.table()->selectionModel()->selectedRows()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

TEST_F(PrefsWindowListTest, AListSavedElsewhereIsAnnouncedAndTheSelectionFollowsItsEntries) {
  app::PreferenceListEditor& editor = *window_->exclusions();
  app::PreferenceListModel& model = *editor.model();
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  AnnouncedRows announced(model);
  const plist::Array before = exclusionsNow();
  ASSERT_EQ(before.size(), 3u);

  // Shorter: the last selected row is past the new end, the first one moves up.
  editor.table()->selectionModel()->select(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  editor.table()->selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Of the selected entries 1 and 2, the first remains and is now at row 0, while the other is
  // gone. A selection kept by row number would point past the end.
  saveElsewhere({before[1]});
  // Checked before the event loop runs: whether or not the model has taken up the change yet, its
  // count and its announcements must agree.
  EXPECT_TRUE(announced.match()) << "rows changed without a word to the view";
  ASSERT_TRUE(test::spinUntil([&] { return announced.rows() == 1; }));
  EXPECT_TRUE(announced.match());
  EXPECT_EQ(selectedRows(editor), std::vector<int>{0});
  EXPECT_TRUE(editor.removeButton()->isEnabled());

  // Longer again; what is selected stays selected.
  saveElsewhere({before[0], before[1], before[2]});
  ASSERT_TRUE(test::spinUntil([&] { return announced.rows() == 3; }));
  EXPECT_TRUE(announced.match());
  // The selected entry moves from row 0 back to row 1. The entry that returns at row 2 had been
  // selected before, but its selection ended when it was removed.
  EXPECT_EQ(selectedRows(editor), std::vector<int>{1});

  // Gone altogether: nothing is left to remove.
  saveElsewhere({before[0]});
  ASSERT_TRUE(test::spinUntil([&] { return announced.rows() == 1; }));
  EXPECT_TRUE(selectedRows(editor).empty());
  EXPECT_FALSE(editor.removeButton()->isEnabled());
}

TEST_F(PrefsWindowListTest, RemoveAndEditActOnTheRowsShownEvenBeforeAnOutsideSaveIsAnnounced) {
  app::PreferenceListEditor& editor = *window_->exclusions();
  app::PreferenceListModel& model = *editor.model();
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  AnnouncedRows announced(model);
  const plist::Array before = exclusionsNow();
  editor.table()->selectRow(2);

  // Row 0 goes elsewhere: the entry selected at row 2 is at row 1 now.
  saveElsewhere({before[1], before[2]});
  // The view still shows the old first entry, while the list now starts with the old second one.
  // Writing by row number would put the comment on the wrong record, so the edit is refused.
  EXPECT_FALSE(model.setData(model.index(0, 3), QStringLiteral("meant for the first row"), Qt::EditRole))
      << "the first row is another entry by now";
  editor.removeButton()->click();
  EXPECT_TRUE(announced.match());
  // Removing finds the selected entry by what it is, not by its old row 2, which does not exist in
  // a list of two. The entry left is unchanged, so the refused comment did not slip in either.
  EXPECT_EQ(exclusionsNow(), plist::Array{before[1]});
  EXPECT_EQ(model.rowCount(), 1);
}

TEST_F(PrefsWindowListTest, SaveTakingUpRowsAddedElsewhereTellsTheView) {
  app::PreferenceListEditor& editor = *window_->exclusions();
  app::PreferenceListModel& model = *editor.model();
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  AnnouncedRows announced(model);
  // This copy is taken before the edit below, so the outside save does not contain it. The
  // window's Save thus meets a list that differs from its own in two ways.
  plist::Array elsewhere = exclusionsNow();
  ASSERT_TRUE(model.setData(model.index(0, 3), QStringLiteral("edited here"), Qt::EditRole));
  elsewhere.push_back(core::exclusionRecordForPath("/srv/excluded"));
  saveElsewhere(elsewhere);

  // No event loop between the outside save and Save: the watch has not spoken yet.
  window_->saveButton()->click();
  // Save has to take in the outside row before writing and announce it while doing so; the later
  // change notice would come too late for the view.
  EXPECT_TRUE(announced.match());
  const auto saved = stored(keys::kExcludePatterns);
  ASSERT_TRUE(saved && saved->array());
  EXPECT_EQ(saved->array()->size(), 4u);
  composition_->controller().openPrefs();
  EXPECT_TRUE(announced.match());
  EXPECT_EQ(model.rowCount(), 4);
}

// Copy in a list of the window: whole rows, the header first, as the main
// window's lists copy them; read back from the clipboard.
TEST_F(PrefsWindowListTest, CopyPutsTheSelectedRowsWithTheirHeaderOnTheClipboard) {
  app::PreferenceListEditor& exclusions = *window_->exclusions();
  const plist::Array entries = exclusionsNow();
  ASSERT_GE(entries.size(), 3u);
  QTableView* table = exclusions.table();
  table->setFocus();
  table->selectionModel()->select(table->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  table->selectionModel()->select(table->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // A known text beforehand makes sure that what is compared below came from this copy and not
  // from an earlier one.
  QApplication::clipboard()->setText(QStringLiteral("before"));
  QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);

  const auto line = [](const plist::Value& entry) {
    const plist::Dictionary& record = *entry.dictionary();
    return app::TableCopy::field(record, "excludePattern") + "\t" + app::TableCopy::field(record, "excludeEnabled") +
           "\t" + app::TableCopy::field(record, "excludeRegEx") + "\t" +
           app::TableCopy::field(record, "excludeComments") + "\n";
  };
  const std::string header = strings::text("PREFS_COLUMN_ENABLED") + "\t" + strings::text("PREFS_COLUMN_PATTERN") +
                             "\t" + strings::text("PREFS_COLUMN_REGEX") + "\t" + strings::text("PREFS_COLUMN_COMMENT") +
                             "\n";
  // Row 2 was selected before row 0, and the expected text has the rows in that order, not in the
  // order shown.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), header + line(entries[2]) + line(entries[0]));

  app::PreferenceListEditor& watched = *window_->watchedFolders();
  session().setValue(keys::kSentryFolderArray, plist::Value(plist::Array{core::watchedFolder("/srv/a", false)}));
  // The value was set on the session directly, behind the editor's back, so the list is told to
  // read it again before a row can be selected.
  watched.reload();
  watched.table()->selectRow(0);
  watched.copySelection();
  // A check box is copied as a digit: the folder was made with false, so its column reads 0.
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            strings::text("PREFS_COLUMN_FOLDER") + "\t" + strings::text("PREFS_COLUMN_SUBFOLDERS") + "\n/srv/a\t0\n");

  watched.table()->clearSelection();
  watched.copySelection();  // nothing selected: a beep, the clipboard as it was
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            strings::text("PREFS_COLUMN_FOLDER") + "\t" + strings::text("PREFS_COLUMN_SUBFOLDERS") + "\n/srv/a\t0\n");
}
