/*
 * Checks how an editing session holds changes apart from the rest of the program until they are
 * saved or cancelled. Edits made through the session sit above the values pending in the
 * controller, which sit above the file in a temporary folder. The tests compare these levels: what
 * the session shows, what the controller shows, and what a second store reads from the same
 * folder. Immediate application is switched off before each test, so a value can be pending in the
 * controller without being on disk.
 */
#include "platform/prefs/EditSession.h"

#include <gtest/gtest.h>

#include "platform/plist/PlistFile.h"
#include "tests/platform/plist/PlistPrinting.h"
#include "tests/support/TempDir.h"

using namespace korvane;
using plist::Value;
using prefs::DefaultsController;
using prefs::DomainStore;
using prefs::EditSession;
using prefs::UserDefaults;

namespace {

constexpr const char* kOwn = "org.example.Own";

class EditSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A registered value is readable without being in the file, so a removed or cancelled key can
    // still read as true.
    defaults->registerDefaults({{"AlertOnDetect", Value(true)}});
    controller->setAppliesImmediately(false);
    ASSERT_EQ(disk->commit(kOwn, {{"LogScans", Value(true)}, {"Donated", Value(true)}}), std::nullopt);
  }

  test::TempDir dir;
  std::shared_ptr<DomainStore> store = DomainStore::atFolder(dir.path());
  std::shared_ptr<DomainStore> disk = DomainStore::atFolder(dir.path());  // what another program reads
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(kOwn, store);
  std::shared_ptr<DefaultsController> controller = std::make_shared<DefaultsController>(defaults);
  // Members are built in declaration order and destroyed in reverse, so the folder exists before
  // the stores and outlives the session.
  EditSession window{controller};
};

TEST_F(EditSessionTest, TheProgramsOwnSavesNeverWriteTheWindowsEditsAndCancelUndoesThem) {
  window.setValue("LogScans", Value(false));
  window.removeValue("AlertOnDetect");
  EXPECT_EQ(window.value("LogScans"), Value(false));
  EXPECT_EQ(controller->value("LogScans"), Value(true));  // the rest of the program sees the saved value
  // The program commits a value of its own meanwhile, and then everything it has pending.
  controller->setValue("NeedsExit1FreshclamFlag", Value(true));
  // Both ways of saving are tried, by key and everything pending, since neither may pick up the
  // session's edits.
  ASSERT_EQ(controller->saveKeys({"NeedsExit1FreshclamFlag"}), std::nullopt);
  ASSERT_EQ(controller->save(), std::nullopt);
  // AlertOnDetect is absent because it exists only as a registered default.
  EXPECT_EQ(disk->snapshot(kOwn),
            (plist::Dictionary{
                {"LogScans", Value(true)}, {"Donated", Value(true)}, {"NeedsExit1FreshclamFlag", Value(true)}}));
  EXPECT_EQ(window.value("NeedsExit1FreshclamFlag"), Value(true));

  window.cancel();
  EXPECT_FALSE(window.hasChanges());
  EXPECT_EQ(window.value("LogScans"), Value(true));
  EXPECT_EQ(window.value("AlertOnDetect"), Value(true));
}

TEST_F(EditSessionTest, SaveWritesOnlyTheSessionsEditsAndTheyWinOverOlderPendingValues) {
  // The older value is text and the session's is a boolean, so the checks show which one won.
  controller->setValue("LogScans", Value("older, pending in the program"));
  controller->setValue("build number", Value(7));
  window.setValue("LogScans", Value(false));
  window.removeValue("Donated");
  // The keys come back as Donated, LogScans although LogScans was edited first, so the comparison
  // depends on that order.
  EXPECT_EQ(window.changedKeys(), (std::vector<std::string>{"Donated", "LogScans"}));
  ASSERT_EQ(window.save(), std::nullopt);
  EXPECT_FALSE(window.hasChanges());
  // Donated was removed and "build number" is still pending in the controller, which leaves one
  // key on disk.
  EXPECT_EQ(disk->snapshot(kOwn), (plist::Dictionary{{"LogScans", Value(false)}}));
  EXPECT_EQ(controller->value("LogScans"), Value(false));
  // The program's own pending value of another key is still its own to save.
  EXPECT_EQ(controller->value("build number"), Value(7));
  ASSERT_EQ(controller->save(), std::nullopt);
  // Had the session's save left the older text pending, the controller's full save would have
  // written it back over false.
  EXPECT_EQ(disk->read(kOwn, "LogScans"), Value(false));
  EXPECT_EQ(disk->read(kOwn, "build number"), Value(7));
}

TEST_F(EditSessionTest, EditsThatCouldNotBeSavedStayInTheSessionUntilCancelled) {
  window.setValue("QuarantineFolder", Value("/home/u/\xFF"));  // no text the file can hold
  window.setValue("LogScans", Value(false));
  // An error here does not mean that nothing was written: LogScans reaches the disk and only the
  // refused key stays in the session.
  const auto error = window.save();
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("QuarantineFolder"), std::string::npos) << *error;
  EXPECT_EQ(disk->read(kOwn, "LogScans"), Value(false));
  EXPECT_EQ(window.changedKeys(), std::vector<std::string>{"QuarantineFolder"});
  // The refused edit must not be left behind in the controller, where the program's own next save
  // would try it again.
  EXPECT_FALSE(controller->hasUnappliedChanges());
  window.cancel();
  EXPECT_EQ(window.value("QuarantineFolder"), std::nullopt);
  ASSERT_EQ(window.save(), std::nullopt);  // nothing left to try again
}

}  // namespace
