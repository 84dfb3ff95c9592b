/*
 * Exercises an InotifyTree without an event loop: the Watched helper opens the tree, starts its
 * watches and combines the flags reported for each path. A test changes real files, calls settle()
 * to let the tree read its events, then checks the flags and the number of watches, one for each
 * watched folder. Much of it concerns changes inotify alone does not tell of: contents made before
 * a folder had its watch, moved folders, a queue that overflowed, and roots that vanish and
 * return. Clearing seen between steps keeps earlier reports from satisfying a later check.
 */
#include "platform/fsevents/InotifyTree.h"

#include "platform/fsevents/EventFlags.h"
#include "tests/support/DeadMount.h"
#include "tests/support/TempDir.h"

#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using namespace korvane;
using namespace korvane::fsevents;

namespace {

// A tree watched on the test's own thread; what it reports is combined per path.
struct Watched {
  // The callbacks hold the address of this object and fill seen and problems, which are declared
  // after the tree. watchRoots() may report at once, so it is called in the body, when all members
  // exist. For the same reason a Watched must stay where it was built.
  Watched(std::vector<WatchRoot> roots, std::vector<std::string> excluded = {})
      : tree(
            std::move(roots), std::move(excluded),
            [this](const std::string& path, std::uint32_t f) { seen[path] |= f; },
            [this](const WatchProblem& problem) { problems.push_back(problem); }) {
    // EXPECT, because googletest's ASSERT macros cannot be used in a constructor.
    EXPECT_TRUE(tree.open());
    tree.watchRoots();
  }

  // Reads until the kernel has had nothing more for a moment.
  void settle() {
    // Each read starts a new wait, so this returns only after 300 ms without an event. Changes
    // made before the call are thus read before the checks.
    pollfd watch{tree.fd(), POLLIN, 0};
    while (poll(&watch, 1, 300) > 0) tree.readEvents();
  }

  // Gives 0 for a path never reported. It uses find() because seen[path] would add an entry and
  // upset the tests that check how many paths were seen.
  std::uint32_t flagsOf(const std::string& path) const {
    auto it = seen.find(path);
    return it == seen.end() ? 0 : it->second;
  }

  InotifyTree tree;
  std::map<std::string, std::uint32_t> seen;
  std::vector<WatchProblem> problems;
};

// True when all the wanted bits are set, whatever else is: 7 has 5, but 4 does not. The tests can
// so name only the flags they care about.
bool has(std::uint32_t value, std::uint32_t wanted) { return (value & wanted) == wanted; }

// A failed ASSERT leaves only this helper, not the test that called it. rename() works within one
// file system, so both paths lie under the same temporary folder.
void move(const std::string& from, const std::string& to) { ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0); }

}  // namespace

TEST(InotifyTree, WritesInAWatchedTreeAreReportedWithTheirKind) {
  test::TempDir temp;
  test::makeFolder(temp / "w");
  test::makeFolder(temp / "w/sub");
  Watched watched({{temp / "w"}});
  EXPECT_EQ(watched.tree.watchCount(), 2u);

  test::writeFile(temp / "w/sub/a.txt", "hello");
  test::makeFolder(temp / "w/sub/new");
  // The file is gone before the tree reads its first event, so that it was a file has to be known
  // without looking at it on disk.
  unlink((temp / "w/sub/a.txt").c_str());
  watched.settle();

  EXPECT_TRUE(has(watched.flagsOf(temp / "w/sub/a.txt"),
                  flags::kItemCreated | flags::kItemModified | flags::kItemRemoved | flags::kItemIsFile));
  EXPECT_TRUE(has(watched.flagsOf(temp / "w/sub/new"), flags::kItemCreated | flags::kItemIsDir));
  EXPECT_TRUE(watched.problems.empty());
}

TEST(InotifyTree, AFolderMadeWithContentsBeforeItsWatchHasThemReported) {
  test::TempDir temp;
  test::makeFolder(temp / "w");
  Watched watched({{temp / "w"}});

  // All of it exists before the tree reads the first event: only listing finds the inner parts.
  test::makeFolder(temp / "w/a");
  test::makeFolder(temp / "w/a/b");
  test::makeFolder(temp / "w/a/b/c");
  test::writeFile(temp / "w/a/b/c/early.bin", "x");
  watched.settle();

  EXPECT_TRUE(has(watched.flagsOf(temp / "w/a"), flags::kItemCreated | flags::kItemIsDir));
  EXPECT_TRUE(has(watched.flagsOf(temp / "w/a/b"), flags::kItemCreated | flags::kItemIsDir));
  EXPECT_TRUE(has(watched.flagsOf(temp / "w/a/b/c/early.bin"), flags::kItemCreated | flags::kItemIsFile));
  // The folders w, a, b and c: the two inner ones got their watches from the listing too, as the
  // late write below confirms.
  EXPECT_EQ(watched.tree.watchCount(), 4u);

  watched.seen.clear();
  test::writeFile(temp / "w/a/b/c/late.bin", "y");
  watched.settle();
  EXPECT_TRUE(has(watched.flagsOf(temp / "w/a/b/c/late.bin"), flags::kItemModified | flags::kItemIsFile));
}

TEST(InotifyTree, MovesInOutAndWithinKeepTheWatchesRight) {
  test::TempDir temp;
  test::makeFolder(temp / "w");
  test::makeFolder(temp / "outside");
  test::makeFolder(temp / "outside/in");
  test::makeFolder(temp / "outside/in/deep");
  // Written before the folder is moved into the tree, so no event of its own will name it; only
  // listing the moved folder can find it.
  test::writeFile(temp / "outside/in/deep/carried.txt", "c");
  Watched watched({{temp / "w"}});

  move(temp / "outside/in", temp / "w/in");
  watched.settle();
  EXPECT_TRUE(has(watched.flagsOf(temp / "w/in"), flags::kItemRenamed | flags::kItemIsDir));
  EXPECT_TRUE(has(watched.flagsOf(temp / "w/in/deep/carried.txt"), flags::kItemCreated));
  EXPECT_EQ(watched.tree.watchCount(), 3u);

  watched.seen.clear();
  // An inotify watch stays with its folder when that is renamed. The tree has to change the paths
  // it keeps for "in" and "deep", or later events would carry the old name.
  move(temp / "w/in", temp / "w/renamed");
  test::writeFile(temp / "w/renamed/deep/after.txt", "a");
  watched.settle();
  EXPECT_TRUE(has(watched.flagsOf(temp / "w/in"), flags::kItemRenamed | flags::kItemIsDir));
  EXPECT_TRUE(has(watched.flagsOf(temp / "w/renamed"), flags::kItemRenamed | flags::kItemIsDir));
  // Written before the move was read: found when the moved folder is listed.
  EXPECT_NE(watched.flagsOf(temp / "w/renamed/deep/after.txt") & (flags::kItemCreated | flags::kItemModified), 0u);
  watched.seen.clear();
  test::writeFile(temp / "w/renamed/deep/later.txt", "l");
  watched.settle();
  EXPECT_TRUE(has(watched.flagsOf(temp / "w/renamed/deep/later.txt"), flags::kItemModified));
  // The slash at the end limits the check to things inside the old folder: nothing may be reported
  // under a path that no longer exists.
  for (const auto& [path, f] : watched.seen) EXPECT_FALSE(path.starts_with(temp / "w/in/")) << path;

  watched.seen.clear();
  move(temp / "w/renamed", temp / "outside/gone");
  // The move has to be read before the next write. The watch on "deep" would go on delivering
  // events from outside, so the tree must have dropped it by then.
  watched.settle();
  test::writeFile(temp / "outside/gone/deep/unseen.txt", "u");
  watched.settle();
  EXPECT_TRUE(has(watched.flagsOf(temp / "w/renamed"), flags::kItemRenamed | flags::kItemIsDir));
  // Only the folder's own departure is reported, not the file written after it left.
  EXPECT_EQ(watched.seen.size(), 1u);
  EXPECT_EQ(watched.tree.watchCount(), 1u);
}

TEST(InotifyTree, ExcludedFolderHasNoWatchButItsNamesakesAreSeen) {
  test::TempDir temp;
  test::makeFolder(temp / "w");
  test::makeFolder(temp / "w/Quarantine");
  test::makeFolder(temp / "w/Quarantine/inner");
  // Excluding a folder excludes what lies below it as well, so "inner" gets no watch either and
  // only the root is counted.
  Watched watched({{temp / "w"}}, {temp / "w/Quarantine"});
  EXPECT_EQ(watched.tree.watchCount(), 1u);

  test::writeFile(temp / "w/Quarantine/moved.bin", "q");
  test::writeFile(temp / "w/Quarantine/inner/moved.bin", "q");
  // Its path begins with the whole excluded path. A bare comparison of prefixes would drop it; the
  // match has to end at a folder boundary.
  test::writeFile(temp / "w/Quarantine-notes.txt", "n");
  watched.settle();

  EXPECT_EQ(watched.seen.size(), 1u);
  EXPECT_TRUE(has(watched.flagsOf(temp / "w/Quarantine-notes.txt"), flags::kItemCreated));
}

TEST(InotifyTree, FolderWithoutSubfoldersSeesOnlyWhatLiesDirectlyInside) {
  test::TempDir temp;
  test::makeFolder(temp / "flat");
  test::makeFolder(temp / "flat/sub");
  // The false asks for this folder without its subfolders.
  Watched watched({{temp / "flat", false}});
  EXPECT_EQ(watched.tree.watchCount(), 1u);

  test::writeFile(temp / "flat/direct.txt", "d");
  test::writeFile(temp / "flat/sub/below.txt", "b");
  // A folder made later is reported as an entry of the flat folder, but neither watched nor
  // listed, so the file put into it stays unseen.
  test::makeFolder(temp / "flat/made");
  test::writeFile(temp / "flat/made/below.txt", "b");
  watched.settle();

  EXPECT_TRUE(has(watched.flagsOf(temp / "flat/direct.txt"), flags::kItemCreated | flags::kItemModified));
  EXPECT_TRUE(has(watched.flagsOf(temp / "flat/made"), flags::kItemCreated | flags::kItemIsDir));
  EXPECT_EQ(watched.flagsOf(temp / "flat/sub/below.txt"), 0u);
  EXPECT_EQ(watched.flagsOf(temp / "flat/made/below.txt"), 0u);
}

TEST(InotifyTree, LinksAreReportedButNeverEntered) {
  test::TempDir temp;
  test::makeFolder(temp / "w");
  test::makeFolder(temp / "elsewhere");
  // Exists before the first walk, whereas the link below is made under a running watch; the two
  // cases reach the tree by different ways.
  ASSERT_EQ(symlink((temp / "elsewhere").c_str(), (temp / "w/link").c_str()), 0);
  Watched watched({{temp / "w"}});
  EXPECT_EQ(watched.tree.watchCount(), 1u);

  // Following this link would mean watching the whole file system from its root.
  ASSERT_EQ(symlink("/", (temp / "w/root-link").c_str()), 0);
  test::writeFile(temp / "elsewhere/out.txt", "o");
  watched.settle();

  EXPECT_TRUE(has(watched.flagsOf(temp / "w/root-link"), flags::kItemCreated));
  EXPECT_EQ(watched.seen.size(), 1u);
  EXPECT_EQ(watched.tree.watchCount(), 1u);
}

TEST(InotifyTree, BadRootsAreSaidAndTheOthersWatched) {
  test::TempDir temp;
  test::makeFolder(temp / "good");
  test::writeFile(temp / "file.txt", "f");
  Watched watched({{temp / "missing"}, {temp / "file.txt"}, {temp / "good"}});

  ASSERT_EQ(watched.problems.size(), 2u);
  // Problems come in the order of the roots, and the bad ones do not keep the third from being
  // watched.
  EXPECT_EQ(watched.problems[0].kind, WatchProblem::Kind::Missing);
  EXPECT_EQ(watched.problems[0].path, temp / "missing");
  EXPECT_EQ(watched.problems[1].kind, WatchProblem::Kind::NotAFolder);
  EXPECT_EQ(watched.tree.watchCount(), 1u);
}

TEST(InotifyTree, ARemovedRootIsReportedAsChanged) {
  test::TempDir temp;
  test::makeFolder(temp / "w");
  Watched watched({{temp / "w"}});
  ASSERT_EQ(rmdir((temp / "w").c_str()), 0);
  watched.settle();
  EXPECT_TRUE(has(watched.flagsOf(temp / "w"), flags::kRootChanged | flags::kItemIsDir));
  // The kernel drops the watch along with the folder, and the tree's count has to follow.
  EXPECT_EQ(watched.tree.watchCount(), 0u);
}

namespace {

// More events than the kernel queues before anything is read: files in folder.
void overflowWith(const std::string& folder, int& files) {
  // The kernel's limit of waiting events for one inotify instance; events beyond it are thrown
  // away and replaced by a single overflow event.
  const int queued = std::stoi(test::readFile("/proc/sys/fs/inotify/max_queued_events"));
  // Creating a file queues at least one event, so more files than the limit are enough: a limit of
  // 16384 gives 17384 files. Nothing may read the queue meanwhile, or it would not fill.
  files = queued + 1000;
  for (int i = 0; i < files; ++i) {
    const int fd = open((folder + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
}

}  // namespace

TEST(InotifyTree, QueueOverflowRewatchesAndReportsWhatChangedInTreesAndFlatFolders) {
  if (std::stoi(test::readFile("/proc/sys/fs/inotify/max_queued_events")) > 500000)
    GTEST_SKIP() << "the kernel queues too many events to overflow here";
  for (const bool recursive : {true, false}) {
    test::TempDir temp;
    test::makeFolder(temp / "w");
    test::makeFolder(temp / "w/burst");
    test::writeFile(temp / "w/old.txt", "o");
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (temp / "w/old.txt").c_str(), old, 0), 0);  // its ctime is now, though
    Watched watched({{temp / "w", recursive}});
    watched.settle();
    watched.seen.clear();

    int files = 0;
    // The files go where a watch is: into the subfolder for a tree, straight into the root for a
    // flat folder.
    overflowWith(recursive ? temp / "w/burst" : temp / "w", files);
    // Made when the queue is already full, so its event is lost. The tree can learn of the folder
    // only by walking again.
    if (recursive) test::makeFolder(temp / "w/burst/made-during-overflow");
    watched.settle();

    EXPECT_FALSE(watched.problems.empty());
    EXPECT_EQ(watched.flagsOf(temp / "w") & flags::kMustScanSubDirs, 0u);  // no whole tree for the engine
    const std::string where = recursive ? temp / "w/burst" : temp / "w";
    // Counts the files one by one, since those whose events were lost must be reported as well as
    // those whose events came through.
    int reported = 0;
    for (int i = 0; i < files; ++i)
      reported += has(watched.flagsOf(where + "/f" + std::to_string(i)), flags::kItemModified | flags::kItemIsFile);
    EXPECT_EQ(reported, files) << (recursive ? "tree" : "flat");
    if (!recursive) continue;
    watched.seen.clear();
    // Arrives only if the folder whose creation event was lost has been given a watch.
    test::writeFile(temp / "w/burst/made-during-overflow/seen.txt", "s");
    watched.settle();
    EXPECT_TRUE(has(watched.flagsOf(temp / "w/burst/made-during-overflow/seen.txt"), flags::kItemModified));
  }
}

TEST(InotifyTree, TheFirstWalkReportsFilesChangedSinceItBegan) {
  test::TempDir temp;
  test::makeFolder(temp / "w/a");
  test::writeFile(temp / "w/a/old.txt", "o");
  // Long enough ago for the file clock: the walk begins after it.
  struct stat info = {};
  ASSERT_EQ(stat((temp / "w/a/old.txt").c_str(), &info), 0);
  while (true) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Compares whole seconds: with a change in second 100 the loop ends in second 104 at the
    // earliest, so more than three seconds have passed. That keeps old.txt clear of any doubt
    // about whether it changed before the walk.
    if (now.tv_sec > info.st_ctim.tv_sec + 3) break;
    usleep(100000);
  }
  std::map<std::string, std::uint32_t> seen;
  // The walk is run by hand, so a file can be written after it began and
  // before the folder holding it is watched.
  InotifyTree tree(
      {{temp / "w"}}, {}, [&](const std::string& path, std::uint32_t f) { seen[path] |= f; },
      [](const WatchProblem&) {});
  ASSERT_TRUE(tree.open());
  // Takes the walk over from watchRoots(). The callback given here does nothing, so no further
  // step is taken until the test calls walkPending() itself.
  tree.walkElsewhere([] {});
  tree.watchRoots();
  test::writeFile(temp / "w/a/during.txt", "d");
  EXPECT_TRUE(tree.walkPending());
  EXPECT_TRUE(has(seen[temp / "w/a/during.txt"], flags::kItemModified | flags::kItemIsFile));
  // The walk passes old.txt too but leaves it out, as it had not changed since the walk began.
  // count() is used because seen[...] would create the entry.
  EXPECT_EQ(seen.count(temp / "w/a/old.txt"), 0u);
}

namespace {

// A chain of folders deeper than one path may be long, made and removed through descriptors.
constexpr int kDepth = 1100;
// With its slash each level adds 6 characters, so 1100 levels make 6600, well past the 4096 that
// Linux allows for one path.
constexpr const char* kLevel = "level";

// Works relative to the descriptor of the current folder, as a full path would become too long on
// the way down. The parent is closed once its child is open, so at most two descriptors are held
// at a time.
void makeChain(const std::string& top) {
  int at = open(top.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(mkdirat(at, kLevel, 0755), 0);
    const int next = openat(at, kLevel, O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    close(at);
    at = next;
  }
  const int file = openat(at, "bottom.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_EQ(write(file, "b", 1), 1);
  close(file);
  close(at);
}

// Lifts the chain one level at a time, so no descriptor is held per level.
void removeChain(int top) {
  for (;;) {
    const int level = openat(top, kLevel, O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    if (level < 0) return;
    // Moves the second level up beside the first, with everything below it. A chain of three
    // levels becomes one of two in each round, and no path longer than two names is needed.
    const bool deeper = renameat(level, kLevel, top, "lifted") == 0;
    // Only the last level has this file; on the others the call fails without effect.
    unlinkat(level, "bottom.txt", 0);
    close(level);
    // Works because the level is empty by now: its subfolder was lifted and its file removed.
    unlinkat(top, kLevel, AT_REMOVEDIR);
    // Nothing was lifted, so the level just removed was the last.
    if (!deeper) return;
    // Gives the lifted chain the name that has just become free, so the next round finds it in the
    // same place.
    renameat(top, "lifted", top, kLevel);
  }
}

}  // namespace

TEST(InotifyTree, TreeDeeperThanAPathMayBeLongIsWatchedToTheBottom) {
  test::TempDir temp;
  test::makeFolder(temp / "w");
  makeChain(temp / "w");
  std::string bottom = temp / "w";
  for (int i = 0; i < kDepth; ++i) bottom += std::string("/") + kLevel;
  // Makes sure the chain really is deeper than a path may be long; otherwise the test would prove
  // nothing.
  ASSERT_GT(bottom.size(), 4096u);
  {
    Watched watched({{temp / "w"}});
    // One watch for each level and one for the folder at the top.
    EXPECT_EQ(watched.tree.watchCount(), static_cast<std::size_t>(kDepth + 1));

    // Written through descriptors: the path is too long for open().
    int at = open((temp / "w").c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    for (int i = 0; i < kDepth; ++i) {
      const int next = openat(at, kLevel, O_DIRECTORY | O_RDONLY | O_CLOEXEC);
      close(at);
      at = next;
    }
    const int file = openat(at, "new.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    close(file);
    // Removed again because removeChain() deletes only bottom.txt: with this file left, the last
    // folder could not be removed. The creation is still reported, since its event is already
    // queued.
    unlinkat(at, "new.txt", 0);
    close(at);
    watched.settle();
    EXPECT_TRUE(has(watched.flagsOf(bottom + "/new.txt"), flags::kItemCreated | flags::kItemIsFile));
  }
  // The block above has ended and the tree with it, so taking the chain apart is not watched.
  const int top = open((temp / "w").c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
  removeChain(top);
  close(top);
}

// A share whose server is gone, mounted inside the tree: another volume, never
// entered (its folder-open would never answer); the rest is watched.
TEST(InotifyTree, AMountInsideTheTreeIsNotEnteredAndTheRestIsWatched) {
  test::DeadFolder dead;  // first: it enters a mount namespace while the test is one thread
  if (!dead.ready()) GTEST_SKIP() << dead.why();
  const std::string top = dead.path().substr(0, dead.path().rfind('/'));
  test::makeFolder(top + "/home");
  // Built on another thread so that a walk stuck in the dead mount can be noticed, and on the heap
  // because its callbacks hold its address.
  auto watched = std::async(std::launch::async,
                            [&] { return std::make_unique<Watched>(std::vector<WatchRoot>{{top}}); });
  const bool returned = watched.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
  // Has to come before the ASSERT: leaving the test destroys the future, which waits for its
  // thread, and that thread ends only once the share lets go.
  if (!returned) dead.release();
  ASSERT_TRUE(returned) << "the walk entered the dead mount";
  auto tree = watched.get();
  EXPECT_EQ(tree->tree.watchCount(), 2u);  // top and home
  test::writeFile(top + "/home/new.txt", "n");
  tree->settle();
  EXPECT_TRUE(has(tree->flagsOf(top + "/home/new.txt"), flags::kItemCreated | flags::kItemIsFile));
  EXPECT_EQ(tree->flagsOf(dead.path()), 0u);
  EXPECT_TRUE(tree->problems.empty());
}

namespace {

// Looks for the roots that went until the tree has said one is back.
bool lookedForUntilBack(Watched& watched) {
  // The number of tries is bounded, so a root that never comes back gives false instead of a hang.
  // The problems of earlier calls are looked at too, so a Returned from before would end the
  // search at once; the callers begin without one.
  for (int i = 0; i < 100; ++i) {
    watched.settle();
    // No loop runs here to repeat the check, so the test has to ask for it.
    watched.tree.checkMissingRoots();
    for (const WatchProblem& problem : watched.problems)
      if (problem.kind == WatchProblem::Kind::Returned) return true;
    std::this_thread::sleep_for(InotifyTree::kMissingRootsEvery / 4);
  }
  return false;
}

}  // namespace

TEST(InotifyTree, ARootRemovedAndMadeAgainIsWatchedAgainAndWalkedOnce) {
  test::TempDir temp;
  test::makeFolder(temp / "w");
  Watched watched({{temp / "w"}});
  ASSERT_EQ(rmdir((temp / "w").c_str()), 0);
  watched.settle();
  EXPECT_TRUE(has(watched.flagsOf(temp / "w"), flags::kRootChanged | flags::kItemIsDir));
  EXPECT_TRUE(watched.tree.missingRoots());
  watched.tree.checkMissingRoots();  // still away: nothing is said
  EXPECT_TRUE(watched.problems.empty());

  // The root and its contents are back before the tree looks for it, so the file can only be found
  // by walking the root anew.
  test::makeFolder(temp / "w/sub");
  test::writeFile(temp / "w/sub/written-before-the-watch.txt", "x");
  watched.seen.clear();
  ASSERT_TRUE(lookedForUntilBack(watched));
  EXPECT_FALSE(watched.tree.missingRoots());
  EXPECT_TRUE(has(watched.flagsOf(temp / "w/sub/written-before-the-watch.txt"), flags::kItemCreated));
  watched.seen.clear();
  test::writeFile(temp / "w/sub/after.txt", "y");
  watched.settle();
  EXPECT_TRUE(has(watched.flagsOf(temp / "w/sub/after.txt"), flags::kItemModified));
  std::size_t said = 0;
  for (const WatchProblem& problem : watched.problems) said += problem.kind == WatchProblem::Kind::Returned;
  // Counted after further events were read: the return is announced once and not repeated.
  EXPECT_EQ(said, 1u);
}

TEST(InotifyTree, AnUnmountedRootIsWatchedAgainWhenMountedAgain) {
  std::string why;
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  // Mounts made from here on stay within this process's own namespace and do not show in the rest
  // of the system.
  if (!test::enterPrivateMountNamespace(why)) GTEST_SKIP() << why;
  test::TempDir temp;
  test::makeFolder(temp / "stick");
  ASSERT_EQ(mount("tmpfs", (temp / "stick").c_str(), "tmpfs", 0, "size=1m"), 0);
  Watched watched({{temp / "stick"}});
  // A watch does not keep a file system busy, so this succeeds. The kernel then reports the
  // unmount and drops the watches on it.
  ASSERT_EQ(umount((temp / "stick").c_str()), 0);
  watched.settle();
  EXPECT_TRUE(has(watched.flagsOf(temp / "stick"), flags::kRootChanged | flags::kUnmount));
  watched.tree.checkMissingRoots();  // the bare folder left beneath is not it
  watched.settle();
  EXPECT_TRUE(watched.problems.empty());

  ASSERT_EQ(mount("tmpfs", (temp / "stick").c_str(), "tmpfs", 0, "size=1m"), 0);
  // Written before the tree has noticed the new mount, so the report below has to come from the
  // walk of the returned root.
  test::writeFile(temp / "stick/on-the-new-mount.txt", "x");
  ASSERT_TRUE(lookedForUntilBack(watched));
  EXPECT_TRUE(has(watched.flagsOf(temp / "stick/on-the-new-mount.txt"), flags::kItemCreated));
  watched.seen.clear();
  test::writeFile(temp / "stick/later.txt", "y");
  watched.settle();
  EXPECT_TRUE(has(watched.flagsOf(temp / "stick/later.txt"), flags::kItemModified));
  watched.tree.cancel();
  // Detaches the mount even if something still uses it; a folder that is a mount point cannot be
  // removed.
  umount2((temp / "stick").c_str(), MNT_DETACH);
}
