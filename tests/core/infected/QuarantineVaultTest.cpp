// The quarantine folder as a vault: records, held modes, restore, delete, age.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/infected/QuarantineListSync.h"
#include "core/infected/QuarantineRecordFiles.h"
#include "core/infected/QuarantineVault.h"
#include "platform/base/SystemLog.h"
#include "tests/core/infected/InfectedActionsFixture.h"

using namespace korvane;
using core::QuarantineVault;
using core::RestoreOutcome;
using test::exists;
using test::readFile;

namespace {

// Uses lstat, so a link is described as itself. A missing path gives all zeros, which no mode
// expected here matches.
struct stat factsOf(const std::string& path) {
  struct stat facts {};
  lstat(path.c_str(), &facts);
  return facts;
}

// The vault is opened on the folder that the file actions move into, so a test can hold an item
// through one and examine or restore it through the other. The fixture is built first, so the
// folder's path is set when the vault takes it.
class QuarantineVaultTest : public test::InfectedActionsFixture {
 protected:
  // A file with a mode and old times, detected and quarantined; answers its held name.
  std::string hold(const std::string& path, mode_t mode, const std::string& contents = "infected contents") {
    // The file must exist before its mode and times are set, and both must be in place before the
    // move, because the record describes the file as it was found. The first time is the access
    // time, the second the modification time.
    const auto row = detect(path, contents);
    chmod(path.c_str(), mode);
    const timespec times[2] = {{1600000000, 123456789}, {1500000000, 987654321}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    EXPECT_TRUE(actions->quarantineFileAtIndex(row));
    // Taken from the record rather than from the path, since a collision gives the held file
    // another name.
    return core::lastPathComponent(record(row).filePath);
  }
  QuarantineVault vault{quarantine};
};

}  // namespace

TEST_F(QuarantineVaultTest, AHeldFileIsRecordedAndCanNeitherRunNorSetAnIdentity) {
  // The folder is opened to everyone first, so the 0700 below shows that quarantining tightened
  // it.
  chmod(quarantine.c_str(), 0777);
  const std::string name = hold(temp / "tool", 06755);

  EXPECT_EQ(factsOf(quarantine).st_mode & 07777, 0700u);
  // Held with owner read only: the execute, set-user and set-group bits are gone from the file,
  // while the record keeps 06755 for the way back.
  EXPECT_EQ(factsOf(quarantine + "/" + name).st_mode & 07777, 0400u);
  const auto items = vault.items();
  ASSERT_EQ(items.size(), 1u);
  ASSERT_TRUE(items[0].record);
  const core::QuarantineRecord& held = *items[0].record;
  EXPECT_EQ(held.name, "tool");
  EXPECT_EQ(held.foundPath, temp / "tool");
  EXPECT_EQ(held.detection, "Korvane.Test.Signature");
  EXPECT_EQ(held.mode & 07777, 06755u);
  EXPECT_EQ(held.owner, geteuid());
  EXPECT_EQ(held.modified.tv_sec, 1500000000);
  EXPECT_EQ(held.modified.tv_nsec, 987654321);
  EXPECT_EQ(held.size, 17u);
  // sha256sum of "infected contents"
  EXPECT_EQ(held.sha256, "4dcc676d5b912ffb413b339b0cbbdc1d17a4db78ae5eea178f07c1228cba8c6d");
  EXPECT_EQ(items[0].size, 17u);
  EXPECT_FALSE(items[0].isFolder);
}

TEST_F(QuarantineVaultTest, AHeldFolderAndEverythingInItIsReadOnlyAndComesBackAsItWas) {
  const std::string package = temp / "Tool.app";
  test::makeFolder(package + "/Contents/MacOS");
  test::writeFile(package + "/Contents/MacOS/tool", "binary", 0755);
  chmod((package + "/Contents/MacOS/tool").c_str(), 04755);
  test::writeFile(package + "/Contents/Info", "info", 0644);
  // The link points out of the package. chmod follows links, so the modes of a held tree have to
  // be changed without going through this one.
  ASSERT_EQ(symlink("/etc/passwd", (package + "/Contents/link").c_str()), 0);
  chmod((package + "/Contents").c_str(), 0750);
  const auto row = actions->recordDetection(package, "X");
  ASSERT_TRUE(actions->quarantineFileAtIndex(*row));

  const std::string held = quarantine + "/Tool.app";
  // Folders keep the execute bit, without which their contents could not be reached; files get
  // 0400.
  EXPECT_EQ(factsOf(held).st_mode & 07777, 0500u);
  EXPECT_EQ(factsOf(held + "/Contents").st_mode & 07777, 0500u);
  EXPECT_EQ(factsOf(held + "/Contents/MacOS/tool").st_mode & 07777, 0400u);
  EXPECT_EQ(factsOf(held + "/Contents/Info").st_mode & 07777, 0400u);
  EXPECT_TRUE(S_ISLNK(factsOf(held + "/Contents/link").st_mode));
  ASSERT_EQ(vault.items().size(), 1u);
  // Six bytes of "binary" and four of "info"; the link adds nothing.
  EXPECT_EQ(vault.items()[0].size, 10u);

  // The modes inside the package differ from one another, so they can come back only from what was
  // recorded for each member.
  ASSERT_TRUE(vault.restore("Tool.app"));

  EXPECT_EQ(readFile(package + "/Contents/MacOS/tool"), "binary");
  EXPECT_EQ(factsOf(package + "/Contents/MacOS/tool").st_mode & 07777, 04755u);
  EXPECT_EQ(factsOf(package + "/Contents/Info").st_mode & 07777, 0644u);
  EXPECT_EQ(factsOf(package + "/Contents").st_mode & 07777, 0750u);
  EXPECT_TRUE(vault.items().empty());
}

TEST_F(QuarantineVaultTest, RestoreBringsBackTheExactBytesModeAndTimesLongAfterTheListForgotIt) {
  const std::string path = temp / "odd\nname: x FOUND \xFF";
  // The length is given because the contents start with a NUL. It counts the ten written bytes and
  // the literal's own terminating NUL.
  const std::string name = hold(path, 0751, std::string("\0\x01 bytes \xFE", 11));
  list.clear();  // a new scan

  // With the list cleared and a new vault object, the restore can rely only on what is stored in
  // the quarantine folder.
  const RestoreOutcome restored = QuarantineVault(quarantine).restore(name);

  ASSERT_TRUE(restored);
  EXPECT_EQ(restored.restoredPath, path);
  const struct stat facts = factsOf(path);  // before reading it changes the access time
  EXPECT_EQ(readFile(path), std::string("\0\x01 bytes \xFE", 11));
  EXPECT_EQ(facts.st_mode & 07777, 0751u);
  EXPECT_EQ(facts.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(facts.st_mtim.tv_nsec, 987654321);
  EXPECT_EQ(facts.st_atim.tv_sec, 1600000000);
  EXPECT_TRUE(test::namesIn(quarantine).empty());
  EXPECT_TRUE(test::namesIn(quarantine + "/" + core::QuarantineRecordFiles::kFolderName).empty());
}

TEST_F(QuarantineVaultTest, ATakenOrVanishedPlaceMovesNothingAndRestoreToGoesElsewhere) {
  const std::string name = hold(temp / "a.txt", 0644);
  test::writeFile(temp / "a.txt", "someone else's");
  EXPECT_EQ(vault.restore(name).kind, RestoreOutcome::Kind::Taken);
  EXPECT_EQ(readFile(temp / "a.txt"), "someone else's");
  // A refused restore must not leave the held file with its original mode.
  EXPECT_EQ(factsOf(quarantine + "/" + name).st_mode & 07777, 0400u);

  test::makeFolder(temp / "gone");
  const std::string name2 = hold(temp / "gone/b.txt", 0644);
  test::removeTree(temp / "gone");
  EXPECT_EQ(vault.restore(name2).kind, RestoreOutcome::Kind::NoFolder);
  EXPECT_EQ(vault.items().size(), 2u);

  test::makeFolder(temp / "elsewhere");
  // The folder given here replaces the recorded one, while the name still comes from the item; the
  // original place is still taken at this point.
  const RestoreOutcome moved = vault.restore(name, temp / "elsewhere");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved.restoredPath, temp / "elsewhere/a.txt");
  EXPECT_EQ(readFile(temp / "elsewhere/a.txt"), "infected contents");
  EXPECT_EQ(factsOf(temp / "elsewhere/a.txt").st_mode & 07777, 0644u);
}

TEST_F(QuarantineVaultTest, ItemsWithoutRecordsAreOfUnknownOriginAndRecordsWithoutItemsAreDropped) {
  test::writeFile(quarantine + "/from before.exe", "old", 0755);
  const std::string name = hold(temp / "a.txt", 0644);
  // Deleting the held file directly, not through the vault, leaves a record with no item.
  ASSERT_EQ(unlink((quarantine + "/" + name).c_str()), 0);
  std::vector<std::string> logged;
  const auto previous = systemlog::setSink([&](std::string_view line) { logged.emplace_back(line); });

  const auto items = vault.items();
  // Put back before the first assertion: a failed ASSERT leaves the test at once, and the sink
  // would then still refer to a destroyed vector.
  systemlog::setSink(previous);

  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "from before.exe");
  EXPECT_FALSE(items[0].record);
  EXPECT_EQ(factsOf(quarantine + "/from before.exe").st_mode & 07777, 0755u);  // nothing to bring it back from
  EXPECT_EQ(vault.restore("from before.exe").kind, RestoreOutcome::Kind::NoOrigin);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("a.txt"), std::string::npos);
  EXPECT_TRUE(test::namesIn(quarantine + "/" + core::QuarantineRecordFiles::kFolderName).empty());
}

TEST_F(QuarantineVaultTest, DeleteRemovesAHeldFolderForGoodAndAgeTakesOnlyTheOld) {
  test::makeFolder(temp / "pkg.app/inner");
  test::writeFile(temp / "pkg.app/inner/x", "x");
  const auto row = actions->recordDetection(temp / "pkg.app", "X");
  ASSERT_TRUE(actions->quarantineFileAtIndex(*row));
  // Here 0 means success. Held folders have no write permission, which an ordinary user needs to
  // delete their entries, so the delete has to deal with that first.
  EXPECT_EQ(vault.remove("pkg.app"), 0);
  EXPECT_TRUE(vault.items().empty());
  EXPECT_TRUE(test::namesIn(quarantine + "/" + core::QuarantineRecordFiles::kFolderName).empty());

  hold(temp / "new.txt", 0644);
  const auto items = vault.items();
  ASSERT_EQ(items.size(), 1u);
  // This 0 is a count of removed items. The limit is exclusive: an item held at second t stays for
  // t and goes for t + 1.
  EXPECT_EQ(vault.removeHeldBefore(items[0].held), 0);
  EXPECT_EQ(vault.removeHeldBefore(items[0].held + 1), 1);
  EXPECT_TRUE(vault.items().empty());
}

TEST_F(QuarantineVaultTest, PutBackFromTheListBringsBackTheModeAndForgetsTheRecord) {
  const auto row = detect(temp / "run.sh", "#!/bin/sh");
  chmod((temp / "run.sh").c_str(), 0700);
  ASSERT_TRUE(actions->quarantineFileAtIndex(row));
  ASSERT_EQ(vault.items().size(), 1u);

  // This goes through the file actions, not the vault, yet must also bring back the recorded mode
  // and drop the record.
  actions->putBack({row});

  EXPECT_EQ(record(row).filePath, temp / "run.sh");
  EXPECT_EQ(factsOf(temp / "run.sh").st_mode & 07777, 0700u);
  EXPECT_TRUE(vault.items().empty());
  EXPECT_TRUE(test::namesIn(quarantine + "/" + core::QuarantineRecordFiles::kFolderName).empty());
}

TEST_F(QuarantineVaultTest, TheListFollowsItemsRestoredOrDeletedFromTheVault) {
  const std::string restored = hold(temp / "a.txt", 0644);
  const std::string deleted = hold(temp / "b.txt", 0644);
  const std::string kept = hold(temp / "c.txt", 0644);
  ASSERT_TRUE(vault.restore(restored));
  ASSERT_EQ(vault.remove(deleted), 0);

  // Counts the rows it changed: the restored file's row gets its old path back and the deleted
  // file's row goes. The kept item therefore moves up from row 2 to row 1.
  EXPECT_EQ(core::followQuarantine(*actions), 2);

  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(record(0).filePath, temp / "a.txt");
  EXPECT_EQ(record(0).status, "");
  EXPECT_EQ(record(0).originalFilePath, std::string());
  EXPECT_EQ(record(1).filePath, quarantine + "/" + kept);
  // A second pass finds the list and the folder in agreement and changes nothing.
  EXPECT_EQ(core::followQuarantine(*actions), 0);
}
