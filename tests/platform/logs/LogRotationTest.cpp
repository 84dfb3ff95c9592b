#include "platform/logs/LogRotation.h"

#include "platform/logs/LogAppender.h"

#include "platform/process/ChildProcess.h"
#include "tests/platform/fs/ScopedTmpfs.h"
#include "tests/platform/prefs/ChildRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <dirent.h>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::logs;
using korvane::test::TempDir;
using Outcome = RotationResult::Outcome;

namespace {

// Counted in kilobytes. A small limit would let rotate() start a fresh rotation of an untouched
// log, and the crash tests could not tell that from completing the interrupted one.
constexpr std::uint64_t kOnlyFinish = 1ull << 40;  // a limit no test log reaches

// Adds whole lines, so the text can run past the asked size by less than one line: "four\n" for
// 2048 bytes gives 410 lines, 2050 bytes. The line must not be empty, or the loop would not end.
std::string repeated(const std::string& line, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += line;
  return text;
}

// Decompressed by the real bzip2, so the archives are known to be what the tool reads.
std::optional<std::string> unpacked(const std::string& archive) {
  // A missing archive gives nullopt, while a damaged one gives a message that equals no expected
  // text, so a comparison tells the two apart and names the bad file.
  if (!test::exists(archive)) return std::nullopt;
  auto done = process::runToEnd("/bin/bzip2", {"-dc", "--", archive});
  if (!done || !done->status.exited() || done->status.code != 0) return "(not bzip2: " + archive + ")";
  return done->output;
}

void writeArchive(const std::string& archive, const std::string& text) {
  test::writeFile(archive + ".plain", text);
  // With -c bzip2 writes to its standard output, which is collected here, and keeps its input
  // file, so the plain copy has to be unlinked afterwards.
  auto packed = process::runToEnd("/bin/bzip2", {"-c", "--", archive + ".plain"});
  ASSERT_TRUE(packed && packed->status.code == 0);
  test::writeFile(archive, packed->output, 0640);
  unlink((archive + ".plain").c_str());
}

// Looks at the entry itself, not at what a link points to. The mask drops the file type and keeps
// the permission bits with setuid, setgid and sticky; a path that does not exist gives 0.
unsigned modeOf(const std::string& path) {
  struct stat info {};
  lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// The names run one ahead of the archive numbers: first is archive 0 and fourth is archive 3, the
// one the default limits must not leave behind. nullopt means there is no such file, which is not
// equal to an empty one.
struct LogState {
  std::optional<std::string> log, first, second, third, fourth;
  bool operator==(const LogState&) const = default;
};

LogState stateOf(const std::string& log) {
  return {test::exists(log) ? std::optional(test::readFile(log)) : std::nullopt,
          unpacked(LogRotation::archivePath(log, 0)), unpacked(LogRotation::archivePath(log, 1)),
          unpacked(LogRotation::archivePath(log, 2)), unpacked(LogRotation::archivePath(log, 3))};
}

// What rotation leaves besides the log and its archives: nothing but the lock file.
std::vector<std::string> leftovers(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // rfind from position 0 can match only at the start, so this passes over each name that begins
    // with the log's name. The lock file begins with a dot and needs its own test.
    if (name != "." && name != ".." && name != ".korvane-scan.log.lock" && name.rfind("korvane-scan.log", 0) != 0)
      names.push_back(name);
  }
  closedir(dir);
  return names;
}

class LogRotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 200 KB is far over the 1 KB of small(), so a rotation of this state is due.
    oldState = {repeated("Scanning /home/user/file\n", 200 * 1024), std::string("archive zero\n"),
                std::string("archive one\n"), std::string("archive two\n"), std::nullopt};
    // Each text moves one place down: the log becomes archive 0, "archive zero" becomes archive 1,
    // "archive one" becomes archive 2 and "archive two" is dropped. The log is then empty, not
    // absent.
    newState = {std::string(), oldState.log, oldState.first, oldState.second, std::nullopt};
  }
  void layOldState() {
    test::writeFile(log, *oldState.log, 0640);
    writeArchive(LogRotation::archivePath(log, 0), *oldState.first);
    writeArchive(LogRotation::archivePath(log, 1), *oldState.second);
    writeArchive(LogRotation::archivePath(log, 2), *oldState.third);
  }
  RotationLimits small() const {
    RotationLimits limits;
    limits.sizeKilobytes = 1;
    return limits;
  }

  // Must stay above log, whose initializer uses it: members are initialized in the order they are
  // declared.
  TempDir dir;
  std::string log = dir / "korvane-scan.log";
  LogState oldState, newState;
};

}  // namespace

TEST_F(LogRotationTest, CreatesAMissingLogWithMode640WhateverTheUmask) {
  // This umask would cut a plain create with 0640 down to 0600, so the mode check below fails if
  // rotation relies on the create mode alone. The umask belongs to the whole process and is put
  // back before the checks.
  const mode_t saved = umask(077);
  const auto result = LogRotation::rotate(log);
  umask(saved);
  EXPECT_EQ(result.outcome, Outcome::Created) << result.error;
  EXPECT_EQ(test::readFile(log), "");
  EXPECT_EQ(modeOf(log), 0640u);
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

TEST_F(LogRotationTest, CreatesTheLogFolderWhenMissing) {
  // Two folder levels are missing here, not just the last one.
  const std::string nested = dir / "state/korvane/korvane-scan.log";
  EXPECT_EQ(LogRotation::rotate(nested).outcome, Outcome::Created);
  EXPECT_TRUE(test::exists(nested));
}

TEST_F(LogRotationTest, RotatesOnlyALogLargerThanTheLimit) {
  // The limit itself is still allowed: at 1 KB a log of 1024 bytes stays and one of 1025 is
  // rotated.
  const std::pair<std::size_t, Outcome> cases[] = {
      {0, Outcome::LeftAlone}, {1024, Outcome::LeftAlone}, {1025, Outcome::Rotated}};
  for (const auto& [size, expected] : cases) {
    test::writeFile(log, std::string(size, 'x'), 0600);
    EXPECT_EQ(LogRotation::rotate(log, small()).outcome, expected) << size;
    unlink(LogRotation::archivePath(log, 0).c_str());
  }
}

TEST_F(LogRotationTest, ASixMegabyteLogWithTheDefaultLimitIsArchivedAndStartsEmpty) {
  const std::string contents = repeated("/home/user/Downloads/file.zip: OK\n", 6 * 1024 * 1024);
  // The log starts as 0600 while both the new log and the archive must come out as 0640, so the
  // mode is not carried over from the old file.
  test::writeFile(log, contents, 0600);
  const auto result = LogRotation::rotate(log);
  ASSERT_EQ(result.outcome, Outcome::Rotated) << result.error;
  EXPECT_EQ(test::readFile(log), "");
  EXPECT_EQ(modeOf(log), 0640u);
  EXPECT_EQ(unpacked(LogRotation::archivePath(log, 0)), contents);
  EXPECT_EQ(modeOf(LogRotation::archivePath(log, 0)), 0640u);
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

TEST_F(LogRotationTest, KeepsThreeGenerationsAndDropsTheFourth) {
  // "one" goes to archive 0, then 1, then 2, and the fourth rotation pushes it out.
  for (const char* run : {"one\n", "two\n", "three\n", "four\n"}) {
    test::writeFile(log, repeated(run, 2048));
    ASSERT_EQ(LogRotation::rotate(log, small()).outcome, Outcome::Rotated);
  }
  const LogState expected{std::string(), repeated("four\n", 2048), repeated("three\n", 2048), repeated("two\n", 2048),
                          std::nullopt};
  EXPECT_EQ(stateOf(log), expected);
}

TEST_F(LogRotationTest, LinesWrittenWhileTheLogIsCompressedGoOnInTheNewLog) {
  layOldState();
  const auto result = LogRotation::rotate(log, small(), [&](RotationStep step) {
    // This runs inside rotate(), when the old text is already compressed but the log not yet
    // replaced. The archive must hold just the old text, and the added tail must move to the new
    // log.
    if (step == RotationStep::Compressed) test::writeFile(log, *oldState.log + "late line\n");
  });
  ASSERT_TRUE(result.ok()) << result.error;
  LogState expected = newState;
  expected.log = "late line\n";
  EXPECT_EQ(stateOf(log), expected);
}

// A writer keeps the log open and appends while it is rotated again and
// again: every line ends up in the archives or the new log, once, in order.
TEST_F(LogRotationTest, AWriterThatKeepsTheLogOpenLosesNoLineToRotations) {
  test::writeFile(log, "", 0640);
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::atomic<bool> writerEnded{false};
  std::thread writer([&] {
    LogAppender appender;
    EXPECT_FALSE(appender.open(log));
    for (int i = 0; !stop; ++i) {
      if (!appender.append("line " + std::to_string(i) + "\n")) break;
      written = i + 1;
    }
    writerEnded = true;
  });
  RotationLimits limits = small();
  limits.generations = 20;
  int rotations = 0;
  for (int tries = 0; rotations < 8 && tries < 100000; ++tries) {
    const int before = written;
    const auto result = LogRotation::rotate(log, limits);
    ASSERT_TRUE(result.ok()) << result.error;
    if (result.outcome == Outcome::Rotated) ++rotations;
    while (written < before + 100 && !writerEnded) std::this_thread::yield();  // past the limit again
  }
  stop = true;
  writer.join();
  ASSERT_EQ(rotations, 8);
  EXPECT_FALSE(writerEnded && written == 0);
  std::string everything;
  for (int g = limits.generations - 1; g >= 0; --g)
    everything += unpacked(LogRotation::archivePath(log, g)).value_or("");
  everything += test::readFile(log);
  std::string expected;
  for (int i = 0; i < written; ++i) expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(everything.size(), expected.size());
  EXPECT_TRUE(everything == expected) << "lines lost, doubled or out of order";
}

TEST_F(LogRotationTest, RefusesLinksFifosAndFoldersAndChangesNothing) {
  const std::string target = dir / "elsewhere.txt";
  // Over the 1 KB limit, so a rotation that followed the link would find a file that is due.
  const std::string big = repeated("precious\n", 4096);
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* says;
  } cases[] = {
      {"link",
       [&] {
         test::writeFile(target, big);
         symlink(target.c_str(), log.c_str());
       },
       "symbolic link"},
      {"fifo", [&] { mkfifo(log.c_str(), 0600); }, "a FIFO"},
      {"folder", [&] { mkdir(log.c_str(), 0700); }, "a folder"},
  };
  for (const auto& c : cases) {
    c.make();
    struct stat before {};
    // lstat describes the link itself; stat would describe its target and miss a replaced link.
    lstat(log.c_str(), &before);
    const auto result = LogRotation::rotate(log, small());
    EXPECT_EQ(result.outcome, Outcome::Failed) << c.name;
    EXPECT_NE(result.error.find(c.says), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(log), std::string::npos) << result.error;
    struct stat after {};
    lstat(log.c_str(), &after);
    EXPECT_EQ(before.st_mode, after.st_mode) << c.name;
    EXPECT_FALSE(test::exists(LogRotation::archivePath(log, 0))) << c.name;
    test::removeTree(log);
  }
  EXPECT_EQ(test::readFile(target), big);
}

TEST_F(LogRotationTest, AnUnwritableFolderIsAClearErrorAndTheLogStays) {
  layOldState();
  chmod(dir.path().c_str(), 0555);
  std::vector<std::string> argv = {KORVANE_LOG_ROTATE_TOOL, log, "1"};
  // Root writes anywhere: the rotation runs as nobody, who can read the log but not write the folder.
  if (geteuid() == 0) argv = test::asNobody(argv);
  // layOldState() made the log 0640, which another user could not read; the run must fail on the
  // folder, not on reading the log.
  chmod(log.c_str(), 0644);
  const auto result = test::runChild(argv);
  // Write permission comes back before the checks, so that the folder's files can be removed
  // again.
  chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.standardError.find("cannot write in the log folder " + dir.path()), std::string::npos)
      << result.standardError;
  EXPECT_EQ(stateOf(log), oldState);
}

TEST_F(LogRotationTest, AFullDiskKeepsTheLogWhole) {
  // Hides the fixture's small() within this test, which is why the limits are set by hand below.
  const std::string small = dir / "small";
  test::makeFolder(small);
  // Of 1024 KB the log takes 700, leaving at most 324 for an archive that needs about as much as
  // the log. The fixed seed gives the same bytes in each run.
  test::ScopedTmpfs tmpfs(small, 1024 * 1024);
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.reason();
  // Random bytes do not compress, so the archive cannot fit beside the log.
  std::string noise(700 * 1024, '\0');
  std::mt19937 random(7);
  for (auto& c : noise) c = static_cast<char>(random());
  const std::string fullLog = small + "/korvane-scan.log";
  test::writeFile(fullLog, noise);
  RotationLimits limits;
  limits.sizeKilobytes = 1;
  const auto result = LogRotation::rotate(fullLog, limits);
  EXPECT_EQ(result.outcome, Outcome::Failed);
  EXPECT_NE(result.error.find("No space left on device"), std::string::npos) << result.error;
  EXPECT_EQ(test::readFile(fullLog), noise);
  EXPECT_EQ(leftovers(small), std::vector<std::string>{});
}

TEST_F(LogRotationTest, ARotationKilledAfterAnyStepLosesNothingAndTheNextOneFinishesIt) {
  for (int step = 0; step <= static_cast<int>(RotationStep::LogReplaced); ++step) {
    layOldState();
    // The tool ends with 9 only at the requested step; 0, 1 and 2 are its ordinary results, so 9
    // proves the step was reached.
    const auto killed = test::runChild({KORVANE_LOG_ROTATE_TOOL, log, "1", std::to_string(step)});
    ASSERT_EQ(killed.exitStatus, 9) << killed.standardError;
    // Right after the crash every byte is still under one of the log's names.
    const LogState crashed = stateOf(log);
    EXPECT_TRUE(crashed.log == oldState.log || crashed.first == oldState.log || crashed.second == oldState.log) << step;
    RotationLimits finishOnly;
    finishOnly.sizeKilobytes = kOnlyFinish;
    ASSERT_TRUE(LogRotation::rotate(log, finishOnly).ok());
    // Dying before the plan was written leaves the old state; after it, the next rotation completes it.
    EXPECT_EQ(stateOf(log), step == 0 ? oldState : newState) << "killed after step " << step;
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{}) << step;
    // Clears all four places, so the next pass does not start with an archive left by this one.
    for (int g = 0; g < 4; ++g) unlink(LogRotation::archivePath(log, g).c_str());
  }
}

TEST_F(LogRotationTest, ARotationKilledAtRandomMomentsLeavesTheOldOrTheNewState) {
  std::string varied;
  for (unsigned n = 0; varied.size() < 4 * 1024 * 1024; ++n)
    varied += "/home/user/Music/track-" + std::to_string(n) + ".mp3: OK\n";
  // Both pictures must take the new text, since a finished rotation has it in archive 0.
  oldState.log = varied;
  newState.first = oldState.log;
  layOldState();
  const auto start = std::chrono::steady_clock::now();
  // One undisturbed run is timed first, to scale the random delays below.
  ASSERT_EQ(test::runChild({KORVANE_LOG_ROTATE_TOOL, log, "1"}).exitStatus, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::mt19937 random(42);
  int sawOld = 0, sawNew = 0;
  for (int round = 0; round < 12; ++round) {
    for (int g = 0; g < 4; ++g) unlink(LogRotation::archivePath(log, g).c_str());
    layOldState();
    int errorFd = -1;
    const pid_t pid = test::startChild({KORVANE_LOG_ROTATE_TOOL, log, "1"}, &errorFd);
    ASSERT_GT(pid, 0);
    // Delays run from zero to about a tenth past the timed run: for 500000 microseconds, from 0 to
    // 550000. The added 1 also keeps the divisor from being zero.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (whole.count() * 11 / 10 + 1)));
    // SIGKILL cannot be caught, so the tool gets no chance to clean up. A tool that has already
    // ended is still unreaped here, so its pid cannot belong to another process.
    kill(pid, SIGKILL);
    test::finishChild(pid, errorFd);
    RotationLimits finishOnly;
    finishOnly.sizeKilobytes = kOnlyFinish;
    ASSERT_TRUE(LogRotation::rotate(log, finishOnly).ok());
    const LogState after = stateOf(log);
    EXPECT_TRUE(after == oldState || after == newState) << "round " << round;
    (after == oldState ? sawOld : sawNew)++;
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
  }
  // The counts are printed and not checked, because they depend on timing.
  std::cout << "killed rotations: " << sawOld << " left the old state, " << sawNew << " the new one\n";
}

// A scheduled scan's clamscan --log= keeps the scan log open by itself and
// would write what follows a switch into the old file. While it runs, the log
// is left as it is; once it has ended, the next rotation takes everything.
// clamscan opens its log first and then waits for its file list (a FIFO), so
// the test knows the log is held before it rotates.
TEST_F(LogRotationTest, ALogHeldOpenByARunningClamscanIsRotatedOnlyAfterItEnds) {
  test::TestEngine engine(dir / "engine");
  std::string old;
  for (int i = 0; i < 100; ++i) old += "an older scan's line " + std::to_string(i) + "\n";
  test::writeFile(log, old, 0640);
  constexpr int kDetections = 40;
  std::string list;
  for (int i = 0; i < kDetections; ++i) {
    const std::string file = dir / ("infected-" + std::to_string(i));
    test::TestEngine::writeInfectedFile(file);
    list += file + "\n";
  }
  const std::string fifo = dir / "file-list";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t scan = fork();
  if (scan == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    const std::string database = "--database=" + engine.databaseFolder();
    const std::string logArgument = "--log=" + log;
    const std::string listArgument = "--file-list=" + fifo;
    const std::string program = test::TestEngine::systemProgram("clamscan");
    execl(program.c_str(), "clamscan", database.c_str(), logArgument.c_str(), listArgument.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(scan, 0);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } reaper{scan};
  const int listWriter = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // returns once clamscan reads its list
  ASSERT_GE(listWriter, 0);

  const auto held = LogRotation::rotate(log, small());
  EXPECT_EQ(held.outcome, Outcome::Postponed) << held.error;
  EXPECT_NE(held.error.find("open for writing in another program"), std::string::npos) << held.error;
  EXPECT_FALSE(test::exists(LogRotation::archivePath(log, 0)));

  ASSERT_EQ(write(listWriter, list.data(), list.size()), static_cast<ssize_t>(list.size()));
  close(listWriter);
  int status = 0;
  ASSERT_EQ(waitpid(scan, &status, 0), scan);
  reaper.pid = 0;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);  // infected files found

  const auto after = LogRotation::rotate(log, small());
  ASSERT_EQ(after.outcome, Outcome::Rotated) << after.error;
  const std::string archived = unpacked(LogRotation::archivePath(log, 0)).value_or("");
  EXPECT_EQ(archived.compare(0, old.size(), old), 0);
  int found = 0;
  for (std::size_t at = archived.find(" FOUND\n"); at != std::string::npos; at = archived.find(" FOUND\n", at + 1))
    ++found;
  EXPECT_EQ(found, kDetections);
  EXPECT_NE(archived.find("Infected files: " + std::to_string(kDetections)), std::string::npos);
  EXPECT_EQ(test::readFile(log), "");
}
