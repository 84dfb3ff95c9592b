/*
 * Drives a preferences store that keeps each domain as one plist file in a folder, and checks what
 * reaches the disk. The fixture opens two stores on the same folder, so one can commit while the
 * other reads, as two programs would; some tests use real child processes instead. The tests
 * follow a commit through its stages: taking the lock, merging with the file's present contents,
 * setting damage aside, and replacing the file. Failures are checked from both ends, by the error
 * text and by the old file staying whole. Log lines are captured per test, so warnings can be
 * counted.
 */
#include "platform/prefs/DomainStore.h"

#include <dirent.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/base/SystemLog.h"
#include "platform/plist/PlistFile.h"
#include "platform/prefs/UserDefaults.h"
#include "tests/platform/plist/PlistPrinting.h"
#include "tests/platform/prefs/ChildRun.h"
#include "tests/support/TempDir.h"

using namespace korvane;
using plist::Value;
using prefs::DomainStore;

namespace {

constexpr const char* kDomain = "org.example.Domain";

// Returns an empty list when the folder cannot be opened. Hidden names are included, which is how
// leftover temporary files starting with a dot are noticed.
std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  // readdir() promises no order, so sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

class DomainStoreTest : public ::testing::Test {
 protected:
  // The sink captures this fixture and appends to logLines, so TearDown() must put the former sink
  // back before the fixture is destroyed.
  void SetUp() override {
    previousSink = systemlog::setSink([this](std::string_view line) { logLines.emplace_back(line); });
  }
  void TearDown() override { systemlog::setSink(previousSink); }

  // Members are initialised in the order they are declared: folder needs dir, both stores need
  // folder, and path asks store. Keep that order when adding fields.
  test::TempDir dir;
  std::string folder = dir / "prefs";
  std::shared_ptr<DomainStore> store = DomainStore::atFolder(folder);
  std::shared_ptr<DomainStore> other = DomainStore::atFolder(folder);  // another program
  std::string path = store->pathOfDomain(kDomain);
  std::vector<std::string> logLines;
  systemlog::Sink previousSink;
};

TEST_F(DomainStoreTest, FileLivesAtFolderSlashDomainDotPlist) {
  EXPECT_EQ(path, folder + "/org.example.Domain.plist");
  ASSERT_EQ(store->commit(kDomain, {{"k", Value(1)}}), std::nullopt);
  EXPECT_TRUE(test::exists(path));
  struct stat info {};
  // The first commit has to create the folder itself; the mask leaves just the permission bits,
  // which must shut out everyone but the owner.
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Commits must merge single keys into what the file holds now, not write back a cached whole. Here
// "mine" goes 1 to 2 through store, "theirs" goes 1 to 3 through other, and "added" is created by
// one and removed by the other, leaving two keys.
TEST_F(DomainStoreTest, CommitKeepsKeysAnotherProgramChangedMeanwhile) {
  ASSERT_EQ(store->commit(kDomain, {{"mine", Value(1)}, {"theirs", Value(1)}}), std::nullopt);
  EXPECT_EQ(other->read(kDomain, "mine"), Value(1));  // the other program has it cached
  ASSERT_EQ(store->commit(kDomain, {{"mine", Value(2)}}), std::nullopt);
  ASSERT_EQ(other->commit(kDomain, {{"theirs", Value(3)}, {"added", Value(4)}}), std::nullopt);
  // A change to std::nullopt removes the key. This store never wrote "added", so the removal works
  // on what the other one put in the file.
  ASSERT_EQ(store->commit(kDomain, {{"added", std::nullopt}}), std::nullopt);
  EXPECT_EQ(plist::readPlistFile(path).value(), Value(plist::Dictionary{{"mine", Value(2)}, {"theirs", Value(3)}}));
}

TEST_F(DomainStoreTest, UnchangedDomainIsNotParsedAgain) {
  ASSERT_EQ(other->commit(kDomain, {{"k", Value("v")}}), std::nullopt);
  EXPECT_EQ(store->read(kDomain, "k"), Value("v"));
  // Taken after the first read, so the count already covers that parse. A hundred reads and a
  // snapshot must add nothing, and one foreign commit must add exactly one.
  const auto parses = store->parseCount();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(store->read(kDomain, "k"), Value("v"));
  store->snapshot(kDomain);
  EXPECT_EQ(store->parseCount(), parses);
  ASSERT_EQ(other->commit(kDomain, {{"k", Value("w")}}), std::nullopt);
  EXPECT_EQ(store->read(kDomain, "k"), Value("w"));
  EXPECT_EQ(store->parseCount(), parses + 1);
}

TEST_F(DomainStoreTest, ChangesOfTheSameSizeInQuickSuccessionAreAllSeen) {
  for (int i = 0; i < 200; ++i) {
    // The values run from "value0" to "value9", each six characters long, so the file size never
    // gives a change away. Neighbouring rounds always differ, so a stale cache fails at once.
    const Value v(std::string("value") + std::to_string(i % 10));
    ASSERT_EQ(other->commit(kDomain, {{"k", v}}), std::nullopt);
    ASSERT_EQ(store->read(kDomain, "k"), v) << i;
  }
}

TEST_F(DomainStoreTest, ReadsBinaryFilesOtherToolsWrote) {
  test::makeFolder(folder);
  // bplist00 of {"k": 5}
  const unsigned char binary[] = {'b',  'p',  'l',  'i',  's',  't', '0', '0', 0xd1, 0x01, 0x02, 0x51, 'k',
                                  0x10, 0x05, 0x08, 0x0b, 0x0d, 0,   0,   0,   0,    0,    0,    1,    1,
                                  0,    0,    0,    0,    0,    0,   0,   3,   0,    0,    0,    0,    0,
                                  0,    0,    0,    0,    0,    0,   0,   0,   0,    0,    0x0f};
  // The length is passed explicitly because the data contains zero bytes, which would end a C
  // string early.
  test::writeFile(path, std::string(reinterpret_cast<const char*>(binary), sizeof binary));
  EXPECT_EQ(store->read(kDomain, "k"), Value(std::int64_t{5}));
  // A commit keeps the key and writes XML.
  ASSERT_EQ(store->commit(kDomain, {{"j", Value(6)}}), std::nullopt);
  // rfind() with position 0 can match at the very start alone, so this is a prefix test.
  EXPECT_EQ(test::readFile(path).rfind("<?xml", 0), 0u);
  EXPECT_EQ(other->read(kDomain, "k"), Value(std::int64_t{5}));
}

// Different ways to be unusable: plain text, an empty file, a well-formed list whose root is an
// array rather than a dictionary, XML cut off midway, and a binary header with almost nothing
// behind it.
const std::string kDamagedContents[] = {
    "not a property list",
    "",
    "<plist><array/></plist>",
    "<plist><dict><key>a</key>",
    std::string("bplist00\x01\x02", 10),
};

// Reading must never repair or move the file, since someone else may be halfway through writing
// it. Setting aside is left to commits, which the next test covers.
TEST_F(DomainStoreTest, ReadersLeaveADamagedFileAloneAndKeepTheValuesReadBefore) {
  for (const std::string& contents : kDamagedContents) {
    test::removeTree(folder);
    // A new reader each round starts with no remembered values and no warning already given, so
    // the counts below hold for every kind of damage.
    auto reader = DomainStore::atFolder(folder);
    ASSERT_EQ(store->commit(kDomain, {{"a", Value(1)}}), std::nullopt);
    // This read is what gives the reader values to fall back on; without it the snapshots below
    // would be empty.
    EXPECT_EQ(reader->read(kDomain, "a"), Value(1));
    // An editor truncates the file in place and has not finished writing.
    test::writeFile(path, contents);
    logLines.clear();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(reader->snapshot(kDomain), (plist::Dictionary{{"a", Value(1)}})) << contents;
    // A program that never read the file whole has only its defaults.
    EXPECT_EQ(DomainStore::atFolder(folder)->snapshot(kDomain), plist::Dictionary{}) << contents;
    EXPECT_EQ(test::readFile(path), contents);
    EXPECT_EQ(folderNames(folder).size(), 2u) << contents;  // the file and its lock file, nothing set aside
    // Three snapshots through reader give one line, and the store opened just for the defaults
    // check gives the other.
    ASSERT_EQ(logLines.size(), 2u) << contents;             // once per reader
    EXPECT_NE(logLines[0].find(path), std::string::npos) << logLines[0];
    // Once the editor is done, the new values are read.
    test::writeFile(path, test::readFile(path) == contents
                              ? "<plist><dict><key>a</key><integer>2</integer></dict></plist>"
                              : contents);
    EXPECT_EQ(reader->read(kDomain, "a"), Value(std::int64_t{2}));
  }
}

TEST_F(DomainStoreTest, CommitSetsADamagedFileAsideAndKeepsTheValuesReadBefore) {
  ASSERT_EQ(other->commit(kDomain, {{"a", Value(1)}, {"b", Value(2)}}), std::nullopt);
  // Fills this store's memory before the damage. The commit below then merges "c" into the
  // remembered "a" and "b", as the file can no longer supply them.
  EXPECT_EQ(store->read(kDomain, "a"), Value(1));
  test::writeFile(path, "<plist><dict><key>a</key>");
  ASSERT_EQ(store->commit(kDomain, {{"c", Value(3)}}), std::nullopt);
  EXPECT_EQ(plist::readPlistFile(path).value(),
            Value(plist::Dictionary{{"a", Value(1)}, {"b", Value(2)}, {"c", Value(3)}}));
  std::vector<std::string> aside;
  for (const auto& name : folderNames(folder))
    if (name.find(".damaged-") != std::string::npos) aside.push_back(name);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(std::regex_match(aside[0], std::regex(R"(org\.example\.Domain\.plist\.damaged-\d{8}T\d{6})")))
      << aside[0];
  // The bytes set aside must be the damaged ones unaltered, so a user can still rescue something
  // from them.
  EXPECT_EQ(test::readFile(folder + "/" + aside[0]), "<plist><dict><key>a</key>");
  ASSERT_FALSE(logLines.empty());
  EXPECT_NE(logLines.back().find(aside[0]), std::string::npos) << logLines.back();
}

// A sparse file claims any size without using the disk; reading it whole
// must neither allocate its size nor stop the program.
TEST_F(DomainStoreTest, FileOfAbsurdSizeIsDamagedForReadersAndSetAsideByACommit) {
  ASSERT_EQ(store->commit(kDomain, {{"a", Value(1)}}), std::nullopt);
  auto reader = DomainStore::atFolder(folder);
  EXPECT_EQ(reader->read(kDomain, "a"), Value(1));
  // truncate() extends the file here, to 40 GiB, far above the 64 MiB the log message names as the
  // limit.
  ASSERT_EQ(truncate(path.c_str(), off_t{40} << 30), 0);
  logLines.clear();
  EXPECT_EQ(reader->read(kDomain, "a"), Value(1));                                   // the values read before
  EXPECT_EQ(DomainStore::atFolder(folder)->snapshot(kDomain), plist::Dictionary{});  // defaults
  ASSERT_FALSE(logLines.empty());
  EXPECT_NE(logLines[0].find("damaged"), std::string::npos) << logLines[0];
  EXPECT_NE(logLines[0].find("larger than 64 MiB"), std::string::npos) << logLines[0];

  ASSERT_EQ(reader->commit(kDomain, {{"b", Value(2)}}), std::nullopt);
  EXPECT_EQ(plist::readPlistFile(path).value(), Value(plist::Dictionary{{"a", Value(1)}, {"b", Value(2)}}));
  bool setAside = false;
  for (const auto& name : folderNames(folder)) {
    struct stat info {};
    // The shift binds tighter than the comparison, so the size is compared with 40 GiB. The full
    // size shows that the file itself was set aside rather than a shortened copy.
    if (name.find(".damaged-") != std::string::npos && stat((folder + "/" + name).c_str(), &info) == 0)
      setAside = info.st_size == off_t{40} << 30;
  }
  EXPECT_TRUE(setAside);
}

TEST_F(DomainStoreTest, CommitWaitsForTheLockABoundedTimeAndSaysWhy) {
  // The second argument bounds the wait for the lock; 300 ms keeps the test short while the holder
  // would sleep for a minute.
  auto impatient = DomainStore::atFolder(folder, std::chrono::milliseconds(300));
  // Besides giving the file contents to compare later, this commit leaves the lock file in place,
  // which the probe below opens without O_CREAT.
  ASSERT_EQ(impatient->commit(kDomain, {{"k", Value(1)}}), std::nullopt);
  const std::string before = test::readFile(path);
  // Another program holds the lock and never lets go.
  int holderErrors = -1;
  // The lock belongs to the open descriptor 9, which the sleep inherits through exec. No further
  // process is forked for the sleep, so killing this pid ends it and releases the lock.
  const pid_t holder = test::startChild(
      {"/bin/sh", "-c", "exec 9>>\"$1\" && flock 9 && exec sleep 60", "sh", path + ".lock"}, &holderErrors);
  ASSERT_GT(holder, 0);
  // A failed ASSERT returns from the test early, so the clean-up sits in a destructor. The child
  // is killed before waitpid(), which would otherwise block until the sleep ended.
  struct Stop {
    pid_t pid;
    int fd;
    ~Stop() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      close(fd);
    }
  } stop{holder, holderErrors};
  for (;;) {  // until the holder has it
    const int probe = open((path + ".lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    // LOCK_NB makes the probe return at once. If it does get the lock, the holder has not taken it
    // yet, and closing the probe gives it up again before the next try.
    const bool free = flock(probe, LOCK_EX | LOCK_NB) == 0;
    close(probe);
    if (!free) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto error = impatient->commit(kDomain, {{"k", Value(2)}});
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("locked by another program"), std::string::npos) << *error;
  EXPECT_NE(error->find("not changed"), std::string::npos) << *error;
  EXPECT_EQ(test::readFile(path), before);
}

TEST_F(DomainStoreTest, CommitMovesADamagedFileAsideBeforeWriting) {
  test::makeFolder(folder);
  test::writeFile(path, "garbage");
  // An earlier file set aside, which the commit must neither overwrite nor delete. Its contents
  // differ from "garbage", so the count below finds just the new one.
  test::writeFile(path + ".damaged-20000101T000000", "older");
  ASSERT_EQ(store->commit(kDomain, {{"k", Value(1)}}), std::nullopt);
  EXPECT_EQ(plist::readPlistFile(path).value(), Value(plist::Dictionary{{"k", Value(1)}}));
  int asideWithGarbage = 0;
  for (const auto& name : folderNames(folder))
    if (name.find(".damaged-") != std::string::npos && test::readFile(folder + "/" + name) == "garbage")
      ++asideWithGarbage;
  EXPECT_EQ(asideWithGarbage, 1);
  EXPECT_EQ(test::readFile(path + ".damaged-20000101T000000"), "older");
}

// Names set aside carry a time to the second, so two commits this close together will usually want
// the same name. The second must not replace the first.
TEST_F(DomainStoreTest, TwoDamagedFilesInOneSecondKeepBoth) {
  test::makeFolder(folder);
  test::writeFile(path, "first");
  ASSERT_EQ(store->commit(kDomain, {{"k", Value(1)}}), std::nullopt);
  test::writeFile(path, "second");
  ASSERT_EQ(store->commit(kDomain, {{"k", Value(2)}}), std::nullopt);
  // Collects contents rather than names, because how a clash of names is resolved is not the point
  // here; both texts must survive.
  std::set<std::string> aside;
  for (const auto& name : folderNames(folder))
    if (name.find(".damaged-") != std::string::npos) aside.insert(test::readFile(folder + "/" + name));
  EXPECT_EQ(aside, (std::set<std::string>{"first", "second"}));
}

TEST_F(DomainStoreTest, ValueXmlCannotCarryFailsTheCommitAndKeepsTheFile) {
  ASSERT_EQ(store->commit(kDomain, {{"k", Value(1)}}), std::nullopt);
  const std::string before = test::readFile(path);
  // The byte 0xFF can never occur in UTF-8. As this is the sole change, the file must stay byte
  // for byte the same.
  const auto error = store->commit(kDomain, {{"bad", Value("\xFF")}});
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("UTF-8"), std::string::npos);
  EXPECT_EQ(test::readFile(path), before);
}

TEST_F(DomainStoreTest, ValueXmlCannotCarryIsRefusedAloneAndTheOtherChangesAreWritten) {
  ASSERT_EQ(store->commit(kDomain, {{"k", Value(1)}, {"bad", Value("old")}}), std::nullopt);
  // A file name that is not UTF-8, say, inside a list of records.
  const Value unwritable(plist::Array{Value(plist::Dictionary{{"excludePattern", Value("/data/\xFF\xFE")}})});
  // One call, three outcomes: "bad" keeps "old", "k" becomes 2 and "new" is added. A returned
  // error therefore does not mean that nothing was written.
  const auto error = store->commit(kDomain, {{"bad", unwritable}, {"k", Value(2)}, {"new", Value("n")}});
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("\"bad\""), std::string::npos) << *error;
  EXPECT_NE(error->find("UTF-8"), std::string::npos) << *error;
  EXPECT_EQ(plist::readPlistFile(path).value(),
            Value(plist::Dictionary{{"bad", Value("old")}, {"k", Value(2)}, {"new", Value("n")}}));
  // The committing store must not go on serving the refused value from memory either.
  EXPECT_EQ(store->read(kDomain, "bad"), Value("old"));
  EXPECT_EQ(other->read(kDomain, "k"), Value(2));
}

TEST_F(DomainStoreTest, ThreeProcessesCommittingAtOnceKeepEveryKey) {
  constexpr int kKeys = 40;
  std::vector<std::pair<pid_t, int>> children;
  // All three children are started before any is waited for, so that their commits overlap. Each
  // uses its own prefix, a0 to a39 and so on, so a lost update shows up as a missing key out of
  // 120.
  for (const char* prefix : {"a", "b", "c"}) {
    int fd = -1;
    const pid_t pid = test::startChild({KORVANE_PREFS_TOOL, "hammer", folder, kDomain, prefix, std::to_string(kKeys)},
                                       &fd);
    ASSERT_GT(pid, 0);
    children.emplace_back(pid, fd);
  }
  for (auto [pid, fd] : children) {
    const auto result = test::finishChild(pid, fd);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  }
  const auto contents = store->snapshot(kDomain);
  EXPECT_EQ(contents.size(), 3u * kKeys);
  for (const char* prefix : {"a", "b", "c"})
    for (int i = 0; i < kKeys; ++i) EXPECT_EQ(contents.count(prefix + std::to_string(i)), 1u) << prefix << i;
}

TEST_F(DomainStoreTest, ReadNoticesAnotherProcesssCommit) {
  ASSERT_EQ(store->commit(kDomain, {{"k", Value("before")}}), std::nullopt);
  EXPECT_EQ(store->read(kDomain, "k"), Value("before"));
  const auto result = test::runChild({KORVANE_PREFS_TOOL, "set", folder, kDomain, "k", "after"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(store->read(kDomain, "k"), Value("after"));
  // And the other way round.
  ASSERT_EQ(store->commit(kDomain, {{"k", Value("again")}}), std::nullopt);
  // The exit status alone is checked: the tool answers 0 when it found a value and 1 when it did
  // not.
  const auto read = test::runChild({KORVANE_PREFS_TOOL, "get", folder, kDomain, "k"});
  EXPECT_EQ(read.exitStatus, 0);
}

// Two threads share one defaults object, one through the controller and one directly, while the
// main thread also reads keys the writer may be setting at that moment.
TEST_F(DomainStoreTest, SecondThreadWritesThroughTheSameDefaults) {
  auto defaults = std::make_shared<prefs::UserDefaults>(kDomain, store);
  prefs::DefaultsController controller(defaults);
  controller.setAppliesImmediately(false);
  std::thread writer([&] {
    for (int i = 0; i < 100; ++i) {
      controller.setValue("thread" + std::to_string(i), Value(i));
      // Saves after every tenth key, at i = 9, 19 and on to 99, so the last save falls on the last
      // key and nothing is left pending at the join.
      if (i % 10 == 9) {
        EXPECT_EQ(controller.save(), std::nullopt);
      }
    }
  });
  for (int i = 0; i < 100; ++i) {
    defaults->set("main" + std::to_string(i), Value(i));
    (void)controller.value("thread" + std::to_string(i));
    if (i % 10 == 9) {
      EXPECT_EQ(defaults->synchronize(), std::nullopt);
    }
  }
  writer.join();
  // Counted through the other store, which sees just what reached the file: 100 "thread" keys and
  // 100 "main" keys.
  EXPECT_EQ(other->snapshot(kDomain).size(), 200u);
}

TEST_F(DomainStoreTest, CommitThatChangesNothingLeavesTheFileAlone) {
  ASSERT_EQ(store->commit(kDomain, {{"k", Value(1)}}), std::nullopt);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  // Both changes are empty ones: "k" already has this value, and "absent" is not there to remove.
  ASSERT_EQ(store->commit(kDomain, {{"k", Value(1)}, {"absent", std::nullopt}}), std::nullopt);
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // A commit that writes renames a new file into place, which would change the inode, so an equal
  // inode means no rewrite took place.
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(DomainStoreTest, CommitRemovesTemporaryFilesOfACommitThatDied) {
  ASSERT_EQ(store->commit(kDomain, {{"k", Value(1)}}), std::nullopt);
  // What a commit killed between writing and renaming leaves, beside names
  // that only look alike and must stay.
  const std::string abandoned = folder + "/.org.example.Domain.plist.k3Jd9Q";
  test::writeFile(abandoned, "<?xml");
  // Each name misses that shape in one way: seven characters at the end, another domain, and no
  // leading dot.
  const std::vector<std::string> kept = {".org.example.Domain.plist.k3Jd9Qx", ".org.example.Other.plist.k3Jd9Q",
                                         "org.example.Domain.plist.k3Jd9Q"};
  for (const auto& name : kept) test::writeFile(folder + "/" + name, "x");
  // "Folder" has six letters, so this name does fit the shape; it must stay because it is a
  // directory.
  test::makeFolder(folder + "/.org.example.Domain.plist.Folder");

  ASSERT_EQ(store->commit(kDomain, {{"k", Value(2)}}), std::nullopt);

  EXPECT_FALSE(test::exists(abandoned));
  for (const auto& name : kept) EXPECT_TRUE(test::exists(folder + "/" + name)) << name;
  EXPECT_TRUE(test::exists(folder + "/.org.example.Domain.plist.Folder"));
  EXPECT_EQ(other->read(kDomain, "k"), Value(2));
}

TEST_F(DomainStoreTest, FileThatIsNoPlainFileNeitherHangsNorIsReplaced) {
  test::makeFolder(folder);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // In other processes, bounded by timeout(1): opening a FIFO for reading
  // would wait for a writer that never comes.
  const auto read = test::runChild({"/usr/bin/timeout", "20", KORVANE_PREFS_TOOL, "get", folder, kDomain, "k"});
  EXPECT_EQ(read.exitStatus, 1) << read.standardError;  // no value; 124 would mean it hung
  const auto commit = test::runChild({"/usr/bin/timeout", "20", KORVANE_PREFS_TOOL, "set", folder, kDomain, "k", "v"});
  EXPECT_EQ(commit.exitStatus, 1) << commit.standardError;
  EXPECT_NE(commit.standardError.find("not a regular file"), std::string::npos) << commit.standardError;
  struct stat info {};
  // lstat() looks at the name itself without following or opening it, so this check cannot hang on
  // the FIFO.
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(DomainStoreTest, DomainNamesCannotLeaveTheFolder) {
  // A path that climbs out, one with a slash, an empty name and one with a leading dot. Commits
  // must return an error and reads must come back empty.
  for (const char* name : {"../escape", "a/b", "", ".hidden"}) {
    EXPECT_TRUE(store->commit(name, {{"k", Value(1)}})) << name;
    EXPECT_EQ(store->snapshot(name), plist::Dictionary{});
  }
  // "../escape" taken from the preferences folder would land here, directly in the temporary
  // folder.
  EXPECT_FALSE(test::exists(dir / "escape.plist"));
}

// Reads, commits and damage run against one store at once. Results in the middle depend on timing
// and are ignored; what counts is that both loops end and that a later commit still works.
TEST_F(DomainStoreTest, DamageDuringCommitsFromAnotherThreadNeitherDeadlocksNorLosesTheStore) {
  ASSERT_EQ(store->commit(kDomain, {{"k", Value(0)}}), std::nullopt);
  std::thread committer([&] {
    for (int i = 0; i < 200; ++i) (void)store->commit(kDomain, {{"k", Value(i)}});
  });
  for (int i = 0; i < 200; ++i) {
    // Damages the file ten times, at i = 0, 20 and on to 180, writing in place without taking the
    // lock, as a careless editor would.
    if (i % 20 == 0) test::writeFile(path, "damage");
    (void)store->snapshot(kDomain);
  }
  committer.join();
  // Runs after the join, so nothing competes with it. It must succeed even if the last damage is
  // still in the file.
  ASSERT_EQ(store->commit(kDomain, {{"final", Value(true)}}), std::nullopt);
  EXPECT_EQ(other->read(kDomain, "final"), Value(true));
}

// Root ignores permissions, so these run the writer as "nobody".
class UnprivilegedCommitTest : public DomainStoreTest {
 protected:
  void SetUp() override {
    DomainStoreTest::SetUp();
    // A skip during SetUp() also keeps the test body from running, so the tests below can rely on
    // being root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand folders to the user nobody";
    // The child runs as another user and must be able to pass through the temporary folder to
    // reach the preferences in it.
    chmod(dir.path().c_str(), 0755);
    // Committed by root, so the folder, the file and its lock file start out as root's; each test
    // then loosens just the permissions it is about.
    ASSERT_EQ(store->commit(kDomain, {{"k", Value("old")}}), std::nullopt);
    before = test::readFile(path);
  }
  // Call this after the permissions are set up. The writer must exit with 1, say something on
  // standard error and leave the file's contents as SetUp() read them.
  void expectCommitFailsAndFileStaysWhole() {
    const auto result = test::runChild(test::asNobody({KORVANE_PREFS_TOOL, "set", folder, kDomain, "k", "new"}));
    EXPECT_EQ(result.exitStatus, 1) << result.standardError;
    EXPECT_FALSE(result.standardError.empty());
    EXPECT_EQ(test::readFile(path), before);
    for (const auto& name : folderNames(folder)) EXPECT_EQ(name.find(".XXX"), std::string::npos);
  }
  std::string before;
};

TEST_F(UnprivilegedCommitTest, ReadOnlyFolderWithoutLockFile) {
  // Without a lock file the writer would have to create one, which a folder writable by root alone
  // does not allow.
  unlink((path + ".lock").c_str());
  chmod(folder.c_str(), 0755);
  chmod(path.c_str(), 0644);
  expectCommitFailsAndFileStaysWhole();
}

TEST_F(UnprivilegedCommitTest, ReadOnlyFolderWithWritableLockFile) {
  chmod(folder.c_str(), 0755);
  // The file itself is writable by everyone here. The commit must still fail rather than fall back
  // to overwriting it in place, where an interruption could leave it half written.
  chmod(path.c_str(), 0666);
  // With the lock within reach the writer gets past locking and fails later, when it needs to
  // create a new file in the folder.
  chmod((path + ".lock").c_str(), 0666);
  expectCommitFailsAndFileStaysWhole();
  EXPECT_EQ(folderNames(folder).size(), 2u);  // no temporary file left behind
}

TEST_F(UnprivilegedCommitTest, UnreadableFileIsNotReplaced) {
  // The writer now owns the folder and could rename a new file over the old one. It must not,
  // because it cannot read the old keys and would lose them.
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  chmod((path + ".lock").c_str(), 0666);
  chmod(path.c_str(), 0600);  // root's
  expectCommitFailsAndFileStaysWhole();
}

TEST_F(DomainStoreTest, FullDiskLeavesTheOldFileWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  test::makeFolder(folder);
  // Mounting can be refused even to root, in a container for instance, so that skips the test
  // instead of failing it.
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  // Declared before any assertion that could return early, so the mount is always undone before
  // the fixture removes its temporary folder. MNT_DETACH lets that work even if something there is
  // still open.
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{folder};

  ASSERT_EQ(store->commit(kDomain, {{"k", Value("old")}}), std::nullopt);
  const std::string before = test::readFile(path);
  {
    // The inner block closes the stream at its end, which flushes what is buffered, so the disk is
    // full before the next commit starts.
    std::ofstream filler(folder + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    // The loop would write up to 256 KiB into 64 KiB of space, so it stops early, once the stream
    // reports failure.
    for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), block.size());
  }
  const auto error = store->commit(kDomain, {{"k", Value(std::string(16384, 'y'))}});
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("No space left"), std::string::npos) << *error;
  EXPECT_EQ(test::readFile(path), before);
  // The failed value must not remain in the store's memory either: reads go on giving what the
  // file holds.
  EXPECT_EQ(store->read(kDomain, "k"), Value("old"));
  EXPECT_EQ(folderNames(folder).size(), 3u);  // file, lock, filler: no temporary file left
}

}  // namespace
