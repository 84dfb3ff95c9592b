/*
 * Moves real files, folders and links to the trash and checks the two halves of each result: the
 * item under files/ and its record under info/. The fixture points the home trash into a temporary
 * folder, and tests about other volumes mount a small tmpfs, which they skip without root. Failure
 * tests check that the item stays in place and that no record is left for it. The remaining tests
 * cover the list of trash folders and the question whether a path lies in one of them.
 */
#include "platform/fs/Trash.h"

#include "platform/fs/TrashInfo.h"
#include "tests/platform/fs/ScopedTmpfs.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using fs::Trash;

namespace {

// A volume's trash folder carries the user id in its name, for example .Trash-1000 for user 1000.
const std::string kUid = std::to_string(getuid());

class TrashTest : public ::testing::Test {
 protected:
  // Must be declared before dataHome, whose initializer uses it. Members are destroyed in reverse
  // order, so the folder also outlives the variable that points into it.
  test::TempDir temp;
  test::ScopedEnv dataHome{"XDG_DATA_HOME", temp / "data"};
  std::string home() const { return temp.path() + "/data/Trash"; }

  // Falls back to an empty record after a failed parse, so the caller's comparison fails too
  // instead of reading an empty optional.
  fs::TrashInfo infoOf(const std::string& trashFolder, const std::string& name) {
    auto info = fs::TrashInfo::parse(test::readFile(trashFolder + "/info/" + name + ".trashinfo"));
    EXPECT_TRUE(info.has_value());
    return info.value_or(fs::TrashInfo{});
  }
};

}  // namespace

TEST_F(TrashTest, HomeFileGoesToTheHomeTrashWithItsInfo) {
  const std::string original = temp / "report \xFF\xFEname.txt";  // not UTF-8
  test::writeFile(original, "contents");
  // Taken before the move, and the recorded date has whole seconds only. A move that crosses into
  // the next second is covered by also accepting before + 1.
  std::time_t before = std::time(nullptr);

  auto result = Trash::moveToTrash(original);

  ASSERT_TRUE(result) << result.error;
  EXPECT_EQ(*result.trashedPath, home() + "/files/report \xFF\xFEname.txt");
  EXPECT_EQ(test::readFile(*result.trashedPath), "contents");
  EXPECT_FALSE(test::exists(original));
  const std::string raw = test::readFile(home() + "/info/report \xFF\xFEname.txt.trashinfo");
  // The raw text is checked as well as the parsed one, since a wrong encoding and an equally wrong
  // decoding would cancel out. The space becomes %20, the two odd bytes %FF%FE, and the slashes
  // stay.
  EXPECT_NE(raw.find("Path=" + temp.path() + "/report%20%FF%FEname.txt\n"), std::string::npos) << raw;
  auto info = infoOf(home(), "report \xFF\xFEname.txt");
  EXPECT_EQ(info.path, original);
  // Local time, to the second.
  EXPECT_TRUE(info.deletionDate == fs::TrashInfo::formatDate(before) ||
              info.deletionDate == fs::TrashInfo::formatDate(before + 1))
      << info.deletionDate;
  struct stat mode {};
  ASSERT_EQ(stat((home() + "/files").c_str(), &mode), 0);
  // The mask drops the file type bits; what is left must give access to the owner alone.
  EXPECT_EQ(mode.st_mode & 0777, 0700u);
}

TEST_F(TrashTest, CollidingNamesGetNumbersBeforeTheExtension) {
  std::vector<std::string> trashed;
  // Each file contains the name of its folder, so a mixed-up or overwritten item shows in its
  // contents.
  for (const char* folder : {"a", "b", "c"}) {
    test::makeFolder(temp / folder);
    test::writeFile(temp / folder + "/same.txt", folder);
    auto result = Trash::moveToTrash(temp / folder + "/same.txt");
    ASSERT_TRUE(result) << result.error;
    trashed.push_back(*result.trashedPath);
  }
  EXPECT_EQ(trashed[0], home() + "/files/same.txt");
  EXPECT_EQ(trashed[1], home() + "/files/same.2.txt");
  EXPECT_EQ(trashed[2], home() + "/files/same.3.txt");
  EXPECT_EQ(test::readFile(trashed[2]), "c");
  // The record takes the number along with the item, yet the path in it is the original one,
  // without the number.
  EXPECT_EQ(infoOf(home(), "same.2.txt").path, temp / "b" + "/same.txt");
}

TEST_F(TrashTest, StrayItemWithoutInfoIsNeverReplaced) {
  test::makeFolder(temp / "data");
  test::makeFolder(home());
  test::makeFolder(home() + "/files");
  // A name can be taken in files/ with no record in info/, so a free record name alone does not
  // prove that the item name is free.
  test::writeFile(home() + "/files/x", "stray");
  test::writeFile(temp / "x", "mine");

  auto result = Trash::moveToTrash(temp / "x");

  ASSERT_TRUE(result) << result.error;
  // There is no extension here, so the number goes at the end.
  EXPECT_EQ(*result.trashedPath, home() + "/files/x.2");
  EXPECT_EQ(test::readFile(home() + "/files/x"), "stray");
  // A record left under this name would give the stray item the original path of another file.
  EXPECT_FALSE(test::exists(home() + "/info/x.trashinfo"));
}

TEST_F(TrashTest, FoldersAndSymbolicLinksAreTrashedThemselves) {
  test::makeFolder(temp / "folder");
  test::writeFile(temp / "folder/inside", "1");
  test::writeFile(temp / "target", "t");
  ASSERT_EQ(symlink((temp / "target").c_str(), (temp / "link").c_str()), 0);

  // The trailing slash must not lead to an empty item name.
  auto folder = Trash::moveToTrash(temp / "folder/");
  auto link = Trash::moveToTrash(temp / "link");

  ASSERT_TRUE(folder) << folder.error;
  ASSERT_TRUE(link) << link.error;
  EXPECT_EQ(test::readFile(*folder.trashedPath + "/inside"), "1");
  struct stat info {};
  // lstat looks at the link itself; stat would follow it and report the target.
  ASSERT_EQ(lstat(link.trashedPath->c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(test::readFile(temp / "target"), "t");
}

TEST_F(TrashTest, MissingItemIsAnErrorAndCreatesNothing) {
  auto result = Trash::moveToTrash(temp / "nothing-here");
  EXPECT_FALSE(result);
  EXPECT_NE(result.error.find("nothing-here"), std::string::npos);
  // The item has to be found missing before any trash folder is made.
  EXPECT_FALSE(test::exists(home()));
}

TEST_F(TrashTest, OtherVolumeUsesItsOwnTrashFolder) {
  struct Case {
    const char* name;
    std::function<void(const std::string& top)> prepare;
    std::string expectedTrash;  // relative to the top folder
  };
  // The shared .Trash is used when it is a real folder with the sticky bit and our entry in it is
  // not foreign or a link. The other rows fall back to the user's own folder at the top: for user
  // 0 that is .Trash-0 instead of .Trash/0.
  const Case cases[] = {
      {"no shared trash", [](const std::string&) {}, ".Trash-" + kUid},
      {"sticky shared trash",
       [](const std::string& top) {
         test::makeFolder(top + "/.Trash");
         // A mode set by chmod is not narrowed by the umask. 01777 is 0777 plus the sticky bit,
         // which keeps users from renaming or deleting each other's entries.
         chmod((top + "/.Trash").c_str(), 01777);
       },
       ".Trash/" + kUid},
      {"shared trash not sticky",
       [](const std::string& top) {
         test::makeFolder(top + "/.Trash");
         chmod((top + "/.Trash").c_str(), 0777);
       },
       ".Trash-" + kUid},
      {"our entry in the shared trash belongs to someone else",
       [](const std::string& top) {
         test::makeFolder(top + "/.Trash");
         chmod((top + "/.Trash").c_str(), 01777);
         test::makeFolder(top + "/.Trash/" + kUid);
         // Giving a folder away needs root, which is certain here because the mount before it
         // needed root too. A failed ASSERT leaves just this lambda, not the test.
         ASSERT_EQ(chown((top + "/.Trash/" + kUid).c_str(), 65534, 65534), 0);
       },
       ".Trash-" + kUid},
      {"our entry in the shared trash is a symbolic link",
       [](const std::string& top) {
         test::makeFolder(top + "/.Trash");
         chmod((top + "/.Trash").c_str(), 01777);
         test::makeFolder(top + "/mine");
         // A relative link target is resolved from the folder that holds the link, so ../mine
         // inside .Trash means the folder mine at the top.
         ASSERT_EQ(symlink("../mine", (top + "/.Trash/" + kUid).c_str()), 0);
       },
       ".Trash-" + kUid},
      {"shared trash is a symbolic link",
       [](const std::string& top) {
         test::makeFolder(top + "/elsewhere");
         chmod((top + "/elsewhere").c_str(), 01777);
         ASSERT_EQ(symlink("elsewhere", (top + "/.Trash").c_str()), 0);
       },
       ".Trash-" + kUid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir mountPoint;
    // Every row gets a fresh volume, so a .Trash from one row cannot affect the next. Declared
    // after mountPoint, it is unmounted before that folder goes away.
    test::ScopedTmpfs volume(mountPoint.path(), 8 << 20);
    if (!volume.mounted()) GTEST_SKIP() << volume.reason();
    const std::string top = mountPoint.path();
    c.prepare(top);
    test::makeFolder(top + "/sub");
    // One folder below the top, so that the relative path in the record has more than a bare name
    // to show.
    const std::string original = top + "/sub/odd\xFF name";
    test::writeFile(original, "volume file");

    auto result = Trash::moveToTrash(original);

    ASSERT_TRUE(result) << result.error;
    const std::string trash = top + "/" + c.expectedTrash;
    EXPECT_EQ(*result.trashedPath, trash + "/files/odd\xFF name");
    EXPECT_EQ(test::readFile(*result.trashedPath), "volume file");
    EXPECT_FALSE(test::exists(original));
    // On a volume the recorded path is relative to its top folder.
    EXPECT_EQ(infoOf(trash, "odd\xFF name").path, "sub/odd\xFF name");
    // The item stays on its volume, because a rename cannot cross file systems; the home trash
    // must not even be created.
    EXPECT_FALSE(test::exists(home()));

    auto folders = Trash::trashFoldersOfMountedVolumes();
    EXPECT_NE(std::find(folders.begin(), folders.end(), trash), folders.end());
    // The home trash comes first in the list although it does not exist at this point.
    EXPECT_EQ(folders.front(), home());
    EXPECT_TRUE(Trash::isInTrash(*result.trashedPath));
    EXPECT_FALSE(Trash::isInTrash(top + "/sub"));
  }
}

TEST_F(TrashTest, FailedMoveRemovesTheInfoAndKeepsTheOriginal) {
  // A mount point cannot be renamed into a trash: the move fails after the
  // .trashinfo was written.
  test::makeFolder(temp / "mnt");
  test::ScopedTmpfs volume(temp / "mnt", 1 << 20);
  if (!volume.mounted()) GTEST_SKIP() << volume.reason();
  test::writeFile(temp / "mnt/kept", "k");

  auto result = Trash::moveToTrash(temp / "mnt");

  EXPECT_FALSE(result);
  EXPECT_FALSE(result.error.empty());
  EXPECT_EQ(test::readFile(temp / "mnt/kept"), "k");
  // Both places where a trash could have been made are checked, so the test does not depend on
  // which one was chosen. If there is no info folder, there is no record to look for.
  for (const std::string& trash : {home(), temp / ".Trash-" + kUid}) {
    if (!test::exists(trash + "/info")) continue;
    EXPECT_FALSE(test::exists(trash + "/info/mnt.trashinfo")) << trash;
  }
}

TEST_F(TrashTest, IsInTrashRespectsFolderBoundaries) {
  // The folders are passed in, so these cases need neither a mount nor any file on disk.
  const std::vector<std::string> folders = {"/home/u/.local/share/Trash", "/media/u/USB/.Trash-1000"};
  struct Case {
    const char* path;
    bool inside;
  };
  const Case cases[] = {
      {"/home/u/.local/share/Trash", true},           {"/home/u/.local/share/Trash/files/x", true},
      {"/home/u/.local/share/Trashcan/x", false},     {"/media/u/USB/.Trash-10001/files/x", false},
      {"/media/u/USB/.Trash-1000/files/x", true},     {"/media/u/USB/x", false},
      {"/home/u/.local/share/./Trash/files/y", true},
  };
  // Comparing bare prefixes would go wrong twice: Trashcan begins with Trash, and .Trash-10001
  // begins with .Trash-1000. The match has to end at a slash or at the end of the path, after a
  // "/./" has been taken out.
  for (const auto& c : cases) EXPECT_EQ(Trash::isInTrash(c.path, folders), c.inside) << c.path;
}

TEST_F(TrashTest, HomeTrashIsListedEvenWhenItDoesNotExistYet) {
  auto folders = Trash::trashFoldersOfMountedVolumes();
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders.front(), home());
  // Listing is a pure question and must not create the folder it names.
  EXPECT_FALSE(test::exists(home()));
  test::writeFile(temp / "f", "x");
  auto result = Trash::moveToTrash(temp / "f");
  ASSERT_TRUE(result) << result.error;
  EXPECT_TRUE(Trash::isInTrash(*result.trashedPath));
  EXPECT_FALSE(Trash::isInTrash(temp / "f"));
}

TEST_F(TrashTest, FullVolumeLeavesTheItemAndNoInfoBehind) {
  test::TempDir mountPoint;
  // 64 KiB is 16 blocks of 4096 bytes, so the loop below fills the volume quickly.
  test::ScopedTmpfs volume(mountPoint.path(), 64 << 10);
  if (!volume.mounted()) GTEST_SKIP() << volume.reason();
  const std::string top = mountPoint.path();
  // Has to be written before the filler, while there is still room.
  test::writeFile(top + "/victim", "keep me");
  // Fill the volume to the last page.
  {
    std::FILE* filler = std::fopen((top + "/filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    std::string block(4096, 'x');
    // Flushing after each block makes a full volume show up in the loop condition; otherwise the
    // data could wait in the stream's buffer and the error would come later.
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
  }

  auto result = Trash::moveToTrash(top + "/victim");

  // The path is read only if the assertion fails, which is when the move succeeded and there is
  // one.
  ASSERT_FALSE(result) << *result.trashedPath;
  EXPECT_NE(result.error.find("victim"), std::string::npos);
  EXPECT_EQ(test::readFile(top + "/victim"), "keep me");
  // A tmpfs can still create an empty file when no page is left, so a record may come into being
  // and fail only when its text is written. It must be gone afterwards.
  EXPECT_FALSE(test::exists(top + "/.Trash-" + kUid + "/info/victim.trashinfo"));
}
