/*
 * Checks layered preferences against real files in a temporary folder. A read looks at the
 * domain's own values, then added suites, then registered defaults; changes stay in memory until
 * they are synchronized. The later tests add a controller on top, which holds its own pending
 * values until they are saved or reverted. A second store over the same folder plays another
 * program: it writes behind the first one's back and reads what really reached the disk. One test
 * wraps the store to pause a commit and so force an overlap between two threads.
 */
#include "platform/prefs/UserDefaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/platform/plist/PlistPrinting.h"

#include "platform/plist/PlistFile.h"
#include "tests/support/TempDir.h"

using namespace korvane;
using plist::Value;
using prefs::DefaultsController;
using prefs::DomainStore;
using prefs::UserDefaults;

namespace {

constexpr const char* kOwn = "org.example.Own";
constexpr const char* kShared = "org.example.Shared";

class UserDefaultsTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::shared_ptr<DomainStore> store = DomainStore::atFolder(dir.path());
  // A second store over the same folder stands for another program.
  std::shared_ptr<DomainStore> other = DomainStore::atFolder(dir.path());

  // A failed ASSERT_EQ returns from this helper only; the calling test is marked as failed but
  // carries on.
  void otherWrites(const std::string& domain, const std::string& key, Value value) {
    ASSERT_EQ(other->commit(domain, {{key, std::move(value)}}), std::nullopt);
  }
};

TEST_F(UserDefaultsTest, SearchesOwnDomainThenSuitesThenRegisteredDefaults) {
  otherWrites(kShared, "both", Value("shared"));
  otherWrites(kShared, "sharedOnly", Value("shared"));
  otherWrites(kOwn, "both", Value("own"));
  UserDefaults defaults(kOwn, store);
  defaults.addSuite(kShared);
  // "both" now exists in all three places with different texts, so the value read shows which
  // place was searched first.
  defaults.registerDefaults({{"both", Value("registered")}, {"registeredOnly", Value(7)}});

  EXPECT_EQ(defaults.object("both"), Value("own"));
  EXPECT_EQ(defaults.object("sharedOnly"), Value("shared"));
  EXPECT_EQ(defaults.object("registeredOnly"), Value(7));
  EXPECT_EQ(defaults.object("nowhere"), std::nullopt);
}

TEST_F(UserDefaultsTest, WritesAreVisibleAtOnceAndReachTheFileAtSynchronize) {
  UserDefaults defaults(kOwn, store);
  defaults.set("key", Value(std::int64_t{-42}));
  EXPECT_EQ(defaults.object("key"), Value(std::int64_t{-42}));
  // Setting a value changes only what this object shows; the file is untouched until synchronize.
  EXPECT_EQ(other->read(kOwn, "key"), std::nullopt);

  ASSERT_EQ(defaults.synchronize(), std::nullopt);
  EXPECT_FALSE(defaults.hasUnsynchronizedChanges());
  EXPECT_EQ(other->read(kOwn, "key"), Value(std::int64_t{-42}));
  // The file is an XML property list any tool reads.
  auto file = plist::readPlistFile(store->pathOfDomain(kOwn));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.value().find("key")->integerValue(), -42);
}

TEST_F(UserDefaultsTest, RemovedKeyFallsThroughToTheSuiteAndIsGoneFromTheFile) {
  otherWrites(kShared, "key", Value("shared"));
  otherWrites(kOwn, "key", Value("own"));
  UserDefaults defaults(kOwn, store);
  defaults.addSuite(kShared);
  defaults.remove("key");
  // The removal is still pending and the file still holds "own", yet the read already skips it and
  // finds the suite's value.
  EXPECT_EQ(defaults.object("key"), Value("shared"));
  ASSERT_EQ(defaults.synchronize(), std::nullopt);
  EXPECT_EQ(other->read(kOwn, "key"), std::nullopt);
  EXPECT_EQ(defaults.object("key"), Value("shared"));
}

TEST_F(UserDefaultsTest, SeesAnotherProgramsCommitOnTheNextRead) {
  UserDefaults defaults(kOwn, store);
  // This read happens before the domain has a file, so a remembered "no such key" must not hide
  // the commit that follows.
  EXPECT_EQ(defaults.object("key"), std::nullopt);
  otherWrites(kOwn, "key", Value(true));
  EXPECT_EQ(defaults.object("key"), Value(true));
  otherWrites(kOwn, "key", Value(false));
  EXPECT_EQ(defaults.object("key"), Value(false));
}

TEST_F(UserDefaultsTest, AValueTheFileCannotHoldDoesNotHoldBackTheOtherChanges) {
  UserDefaults defaults(kOwn, store);
  // The byte C3 opens a two-byte UTF-8 sequence and needs a byte from 80 to BF after it; "(" is
  // 28.
  defaults.set("QuarantineFolder", Value("/home/u/\xC3("));  // not UTF-8
  defaults.set("LogScans", Value(false));
  // One call both reports an error and saves: the message names the refused key while LogScans is
  // written.
  const auto first = defaults.synchronize();
  ASSERT_TRUE(first);
  EXPECT_NE(first->find("QuarantineFolder"), std::string::npos) << *first;
  EXPECT_EQ(other->read(kOwn, "LogScans"), Value(false));
  // What was saved is no longer pending: another program's later change shows.
  otherWrites(kOwn, "LogScans", Value(true));
  EXPECT_EQ(defaults.object("LogScans"), Value(true));
  // The refused value stays pending and visible here; later changes still reach the file.
  EXPECT_EQ(defaults.object("QuarantineFolder"), Value("/home/u/\xC3("));
  defaults.set("AlertOnDetect", Value(true));
  // The refused value is tried again and fails again, so an error is expected even though
  // AlertOnDetect is saved.
  EXPECT_TRUE(defaults.synchronize());
  EXPECT_EQ(other->read(kOwn, "AlertOnDetect"), Value(true));
  // Still the other program's true: the false saved earlier was not written a second time.
  EXPECT_EQ(other->read(kOwn, "LogScans"), Value(true));
  EXPECT_EQ(other->read(kOwn, "QuarantineFolder"), std::nullopt);
  // Once it is replaced by something the file can hold, nothing is pending.
  defaults.set("QuarantineFolder", Value("/home/u/q"));
  EXPECT_EQ(defaults.synchronize(), std::nullopt);
  EXPECT_FALSE(defaults.hasUnsynchronizedChanges());
  EXPECT_EQ(other->read(kOwn, "QuarantineFolder"), Value("/home/u/q"));
}

// A store whose first commit waits until the test lets it go on.
class HeldFirstCommitStore final : public DomainStore {
 public:
  explicit HeldFirstCommitStore(std::shared_ptr<DomainStore> real) : real_(std::move(real)) {}
  const std::string& folder() const override { return real_->folder(); }
  std::string pathOfDomain(const std::string& domain) const override { return real_->pathOfDomain(domain); }
  plist::Dictionary snapshot(const std::string& domain) override { return real_->snapshot(domain); }
  std::optional<Value> read(const std::string& domain, const std::string& key) override {
    return real_->read(domain, key);
  }
  prefs::CommitError commit(const std::string& domain, const std::vector<prefs::Change>& changes) override {
    // exchange returns the previous value, so only the first caller sees false and waits. Later
    // commits, from whichever thread, go straight through.
    if (!first_.exchange(true)) {
      // A promise can be set only once; the flag above ensures that this line runs a single time.
      entered_.set_value();
      released_.get_future().wait();
    }
    // The held commit reaches the real store only after the release, so its older values arrive
    // late if another commit was let past.
    return real_->commit(domain, changes);
  }
  std::uint64_t parseCount() const override { return real_->parseCount(); }

  // get_future may be called once per promise, so a test can wait here only once for each store.
  void waitUntilHeld() { entered_.get_future().wait(); }
  void release() { released_.set_value(); }

 private:
  std::shared_ptr<DomainStore> real_;
  std::atomic<bool> first_{false};
  std::promise<void> entered_;
  std::promise<void> released_;
};

TEST_F(UserDefaultsTest, SynchronizeFromTwoThreadsNeverLeavesAnOlderValueOnDisk) {
  auto held = std::make_shared<HeldFirstCommitStore>(store);
  UserDefaults defaults(kOwn, held);
  defaults.set("k", Value(1));
  std::thread first([&] { EXPECT_EQ(defaults.synchronize(), std::nullopt); });
  held->waitUntilHeld();  // the first thread has taken {k: 1} and is committing it

  defaults.set("k", Value(2));
  // launch::async starts a real thread; a deferred call would not run until get(), and the two
  // synchronize calls would never overlap.
  auto second = std::async(std::launch::async, [&] { return defaults.synchronize(); });
  // The newer value must not be overtaken by the older one still on its way.
  second.wait_for(std::chrono::milliseconds(300));
  // The release must come before the join, because the first thread is blocked until then and
  // joining it would hang.
  held->release();
  first.join();
  EXPECT_EQ(second.get(), std::nullopt);

  EXPECT_FALSE(defaults.hasUnsynchronizedChanges());
  EXPECT_EQ(defaults.object("k"), Value(2));
  // Had the second commit overtaken the held one, k would have gone to 2 and then back to 1 on
  // disk.
  EXPECT_EQ(other->read(kOwn, "k"), Value(2));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsNeverReachTheFile) {
  UserDefaults defaults(kOwn, store);
  defaults.registerDefaults({{"registered", Value(1)}});
  defaults.set("written", Value(2));
  ASSERT_EQ(defaults.synchronize(), std::nullopt);
  const auto onDisk = other->snapshot(kOwn);
  EXPECT_EQ(onDisk.size(), 1u);
  EXPECT_EQ(onDisk.count("written"), 1u);
}

class DefaultsControllerTest : public UserDefaultsTest {
 protected:
  std::shared_ptr<UserDefaults> defaults = std::make_shared<UserDefaults>(kOwn, store);
  // The controller starts out applying changes at once, so tests that need pending values switch
  // that off first.
  DefaultsController controller{defaults};
};

TEST_F(DefaultsControllerTest, PendingValueIsVisibleAndGoneAfterRevert) {
  controller.setAppliesImmediately(false);
  otherWrites(kOwn, "key", Value("stored"));
  controller.setValue("key", Value("pending"));
  EXPECT_TRUE(controller.hasUnappliedChanges());
  EXPECT_EQ(controller.value("key"), Value("pending"));
  // The pending value lives in the controller alone; the defaults beneath still give the stored
  // one.
  EXPECT_EQ(defaults->object("key"), Value("stored"));

  controller.revert();
  EXPECT_FALSE(controller.hasUnappliedChanges());
  EXPECT_EQ(controller.value("key"), Value("stored"));
  EXPECT_EQ(other->read(kOwn, "key"), Value("stored"));
}

TEST_F(DefaultsControllerTest, SaveCommitsPendingValuesAndRemovals) {
  controller.setAppliesImmediately(false);
  otherWrites(kOwn, "gone", Value(1));
  otherWrites(kOwn, "kept", Value(2));
  controller.setValue("new", Value("n"));
  // An empty optional asks for removal of the key rather than storing an empty value.
  controller.setValue("gone", std::nullopt);
  EXPECT_EQ(controller.value("gone"), std::nullopt);
  ASSERT_EQ(controller.save(), std::nullopt);
  const auto onDisk = other->snapshot(kOwn);
  EXPECT_EQ(onDisk, (plist::Dictionary{{"kept", Value(2)}, {"new", Value("n")}}));
}

TEST_F(DefaultsControllerTest, PendingRemovalReadsAsTheKeyWillReadAfterSaving) {
  controller.setAppliesImmediately(false);
  defaults->registerDefaults({{"key", Value("registered")}});
  otherWrites(kOwn, "key", Value("stored"));
  controller.setValue("key", std::nullopt);
  // Nothing has been saved and the file still holds "stored", but the pending removal already
  // looks past it to the registered default.
  EXPECT_EQ(controller.value("key"), Value("registered"));
}

TEST_F(DefaultsControllerTest, ImmediateApplicationSavesEachChange) {
  EXPECT_TRUE(controller.appliesImmediately());
  controller.setValue("key", Value(5));
  EXPECT_FALSE(controller.hasUnappliedChanges());
  EXPECT_EQ(other->read(kOwn, "key"), Value(5));
}

TEST_F(DefaultsControllerTest, SwitchingImmediateApplicationOnSavesWhatIsPending) {
  controller.setAppliesImmediately(false);
  controller.setValue("key", Value(6));
  EXPECT_EQ(other->read(kOwn, "key"), std::nullopt);
  controller.setAppliesImmediately(true);
  controller.setAppliesImmediately(false);
  // Switching on must itself have written the 6, as no save was called.
  EXPECT_EQ(other->read(kOwn, "key"), Value(6));
}

TEST_F(DefaultsControllerTest, RevertAfterAFailedSaveDropsWhatWasNotSaved) {
  controller.setAppliesImmediately(false);
  otherWrites(kOwn, "key", Value("stored"));
  const std::string file = store->pathOfDomain(kOwn);
  // The file cannot be replaced for now: a folder took its name.
  ASSERT_EQ(std::rename(file.c_str(), (file + ".away").c_str()), 0);
  test::makeFolder(file);
  controller.setValue("key", Value("failed"));
  EXPECT_TRUE(controller.save());
  EXPECT_EQ(controller.value("key"), Value("failed"));  // still pending, still shown
  controller.revert();
  EXPECT_FALSE(controller.hasUnappliedChanges());
  // Both levels are checked, since a value left pending in the defaults would be written by the
  // next synchronize.
  EXPECT_FALSE(defaults->hasUnsynchronizedChanges());
  // The folder has to go first, because a file cannot be renamed onto a folder.
  test::removeTree(file);
  ASSERT_EQ(std::rename((file + ".away").c_str(), file.c_str()), 0);
  EXPECT_EQ(controller.value("key"), Value("stored"));
  // A later save does not bring the dropped value back.
  controller.setValue("other", Value(1));
  ASSERT_EQ(controller.save(), std::nullopt);
  EXPECT_EQ(other->snapshot(kOwn), (plist::Dictionary{{"key", Value("stored")}, {"other", Value(1)}}));
}

TEST_F(DefaultsControllerTest, AValueTheFileCannotHoldStaysPendingAloneUntilReverted) {
  controller.setAppliesImmediately(false);
  controller.setValue("QuarantineFolder", Value("/home/u/\xFF"));
  controller.setValue("LogScans", Value(false));
  EXPECT_TRUE(controller.save());
  EXPECT_EQ(other->read(kOwn, "LogScans"), Value(false));
  controller.setValue("AlertOnDetect", Value(true));
  EXPECT_TRUE(controller.save());  // the refused value is tried again, and the rest still saved
  EXPECT_EQ(other->read(kOwn, "AlertOnDetect"), Value(true));
  controller.revert();
  // The key was never stored or registered, so nothing remains to show once the pending value is
  // dropped.
  EXPECT_EQ(controller.value("QuarantineFolder"), std::nullopt);
  controller.setValue("AlertOnDetect", Value(false));
  // Success here shows that the refused value is no longer being retried.
  EXPECT_EQ(controller.save(), std::nullopt);
}

TEST_F(DefaultsControllerTest, SavingSomeKeysLeavesTheOthersPending) {
  controller.setAppliesImmediately(false);
  controller.setValue("PathToClamav", Value("/usr"));
  controller.setValue("edited", Value(1));
  controller.setValue("removed", std::nullopt);
  // "absent" has no pending change and "removed" was never in the file; naming them is not an
  // error.
  ASSERT_EQ(controller.saveKeys({"PathToClamav", "removed", "absent"}), std::nullopt);
  EXPECT_EQ(other->snapshot(kOwn), (plist::Dictionary{{"PathToClamav", Value("/usr")}}));
  EXPECT_EQ(controller.value("edited"), Value(1));
  // Revert drops only what is still pending: "edited" disappears, while the path saved above
  // stays.
  controller.revert();
  EXPECT_EQ(controller.value("edited"), std::nullopt);
  EXPECT_EQ(controller.value("PathToClamav"), Value("/usr"));
}

TEST_F(DefaultsControllerTest, InitialValuesFillTheGapsAndResetRestoresThem) {
  controller.setAppliesImmediately(false);
  controller.setInitialValues({{"list", Value(plist::Array{Value("~")})}});
  EXPECT_EQ(controller.value("list"), Value(plist::Array{Value("~")}));
  // The empty list differs from the initial one, so the next read shows whether the reset replaced
  // it.
  controller.setValue("list", Value(plist::Array{}));
  controller.revertToInitialValues();
  EXPECT_EQ(controller.value("list"), Value(plist::Array{Value("~")}));
  ASSERT_EQ(controller.save(), std::nullopt);
  // Unlike a registered default, an initial value restored by the reset is written to the file on
  // save.
  EXPECT_EQ(other->read(kOwn, "list"), Value(plist::Array{Value("~")}));
}

}  // namespace
