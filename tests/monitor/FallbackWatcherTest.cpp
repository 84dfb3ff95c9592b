// The fallback watcher: what it keeps of its tool's records, when its tool may
// run and how it is repaired, and the watcher running the real tool, a tool
// that dies and one that prints garbage.
#include "monitor/logic/legacy/KVFSEventStreamWatcher.h"
#include "monitor/logic/legacy/ToolOutput.h"
#include "monitor/logic/legacy/ToolPermissions.h"

#include "platform/base/SystemLog.h"
#include "tests/support/DeadMount.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualTimeRunLoop.h"
#include "tests/monitor/WalkProbe.h"

#include <gtest/gtest.h>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <future>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;
using namespace korvane::monitor;
using namespace std::chrono_literals;
using Verdict = ToolPermissions::Verdict;

namespace {

// The real tool; tests that need a tool to fail in a certain way write a script instead.
const std::string kTool = std::string(KORVANE_TEST_LIBEXEC_DIR) + "/korvane-treewatch";

// Each record is ended, not separated, by a NUL, so an empty record is a NUL of its own. The NUL
// is added as a char, because as a string literal it would add nothing.
std::string joined(const std::vector<std::string>& records) {
  std::string out;
  for (const auto& record : records) out += record + '\0';
  return out;
}

}  // namespace

TEST(ToolOutput, KeepsPathsInWatchedFoldersOutsideTheTrashOnceEach) {
  ToolOutput output({"/home/u/Documents", "/home/u", "/media/u/STICK"},
                    {"/home/u/.local/share/Trash", "/media/u/STICK/.Trash-1000"});
  const auto kept = output.take(joined({
      "/home/u/Documents/a.pdf",                 // in two watched folders: once
      "/home/u/.local/share/Trash/files/x.exe",  // in the home trash
      "/media/u/STICK/.Trash-1000/files/y.exe",  // in a volume's trash
      "/media/u/STICK/new\nline.txt",            // any byte but NUL
      "/home/user2/secret.txt",                  // beside a watched folder, not in it
      "/media/u/STICKY/z.txt",                   // compared by whole components
  }));
  EXPECT_EQ(kept, (std::vector<std::string>{"/home/u/Documents/a.pdf", "/media/u/STICK/new\nline.txt"}));
  // Paths turned away by the folder rules are well formed, so they do not count as garbage.
  EXPECT_EQ(output.garbage(), 0u);
}

TEST(ToolOutput, ARecordCutBetweenReadsIsJoinedAndGarbageIsCounted) {
  ToolOutput output({"/w"}, {});
  const std::string stream = joined({"/w/first.txt", "relative.txt", "", "/w/second.txt"});
  std::vector<std::string> kept;
  // Every cut point at once: one byte a read.
  for (char byte : stream) {
    for (auto& path : output.take(std::string_view(&byte, 1))) kept.push_back(path);
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"/w/first.txt", "/w/second.txt"}));
  // The relative path and the empty record make two; the cuts inside good records add none.
  EXPECT_EQ(output.garbage(), 2u);

  // Three bytes longer than kLongestRecord and sent in two reads without a NUL. It must be given
  // up, counted once, and still skipped up to the NUL that ends it.
  std::string huge = "/w/" + std::string(ToolOutput::kLongestRecord, 'a');
  EXPECT_TRUE(output.take(huge.substr(0, 1000)).empty());
  EXPECT_TRUE(output.take(huge.substr(1000)).empty());
  // The leading NUL closes the overlong record, so what follows is a fresh path.
  EXPECT_EQ(output.take(std::string(1, '\0') + "/w/after.txt" + '\0'), std::vector<std::string>{"/w/after.txt"});
  EXPECT_EQ(output.garbage(), 3u);
}

TEST(ToolPermissions, OwnedByRootOrTheUserAndWritableByNobodyElse) {
  const uid_t user = 1000;
  // Owner and mode are passed as plain values, so no file has to belong to root or to another
  // user. A row is refused for any one of these: a foreign owner, a write bit for group or others,
  // no execute bit, or not being a regular file.
  const struct {
    uid_t owner;
    mode_t mode;
    Verdict verdict;
  } rows[] = {
      {0, S_IFREG | 0755, Verdict::Good},
      {user, S_IFREG | 0755, Verdict::Good},
      {user, S_IFREG | 0700, Verdict::Good},
      {user, S_IFREG | 0775, Verdict::Unusable},  // its group may hold only the user: still refused
      {user, S_IFREG | 0757, Verdict::Unusable},
      {0, S_IFREG | 0775, Verdict::Unusable},
      {0, S_IFREG | 06755, Verdict::Good},  // a set-user-ID tool would run as a normal one here
      {1001, S_IFREG | 0755, Verdict::Unusable},
      {0, S_IFREG | 0644, Verdict::Unusable},
      {0, S_IFDIR | 0755, Verdict::Unusable},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ToolPermissions::judge({row.owner, row.mode}, user), row.verdict)
        << ToolPermissions::describe({row.owner, row.mode});
  }
}

namespace {

// The loop's time is virtual, but the tool is a real process that runs in its own time, so tests
// wait on what the handlers collected in queued, said and ended. System log lines go to lines
// under the mutex, since a sink is called on whichever thread logs.
struct Watcher : ::testing::Test {
  Watcher() {
    previousSink = systemlog::setSink([this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    });
  }
  ~Watcher() override {
    // Members are destroyed in reverse order, so lines, mutex and the handlers' vectors would go
    // before the watcher. Ending it here keeps alive what its last callbacks use, and the sink is
    // put back only afterwards.
    watcher.reset();
    systemlog::setSink(previousSink);
  }

  // Replaces any earlier watcher but keeps what was collected, so ended goes on counting across
  // several calls in one test.
  void make(const std::string& tool) {
    watcher = std::make_unique<KVFSEventStreamWatcher>(
        loop, tool,
        KVFSEventStreamWatcher::Handlers{
            [this](const std::vector<std::string>& paths) { queued.insert(queued.end(), paths.begin(), paths.end()); },
            [this](const std::string& line) { said.push_back(line); },
            [this](const std::string& why) { ended.push_back(why); }},
        50ms);
  }
  // A stand-in tool: a shell script that prints what the test wants.
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = temp / name;
    test::writeFile(path, "#!/bin/sh\n" + body, 0755);
    return path;
  }
  // The probe learns from the first function how often its path was queued and uses the second to
  // run the loop. The path is captured by value because the argument may be a temporary that the
  // probe outlives.
  test::WalkProbe probe(const std::string& path) {
    return test::WalkProbe(
        path, [this, path] { return static_cast<std::size_t>(std::count(queued.begin(), queued.end(), path)); },
        [this](const std::function<bool()>& done, std::chrono::milliseconds limit) {
          return loop.runUntil(done, limit);
        });
  }
  // Searches everything queued so far, so a path reported earlier satisfies it at once; clear
  // queued first to wait for a new report.
  bool queuedPath(const std::string& path) {
    return loop.runUntil([&] { return std::find(queued.begin(), queued.end(), path) != queued.end(); });
  }

  test::TempDir temp;
  test::VirtualTimeRunLoop loop;
  std::unique_ptr<KVFSEventStreamWatcher> watcher;
  std::vector<std::string> queued, said, ended;
  systemlog::Sink previousSink;
  std::mutex mutex;
  std::vector<std::string> lines;
};

}  // namespace

TEST_F(Watcher, RunsTheToolOnTheWatchedFoldersUntilStopped) {
  test::makeFolder(temp / "w/sub");
  test::makeFolder(temp / "flat/sub");
  test::makeFolder(temp / "w/Quarantine");
  make(kTool);
  watcher->startWatching({{{temp / "w", true}, {temp / "flat", false}}, {temp / "w/Quarantine"}});
  auto walks = probe(temp / "w/probe");
  // The files below are written only after a first walk has ended, so each is a change made while
  // the tool was watching.
  ASSERT_TRUE(walks.walkEnded());

  test::writeFile(temp / "w/sub/one.txt", "1");
  ASSERT_TRUE(queuedPath(temp / "w/sub/one.txt"));
  test::writeFile(temp / "flat/direct.txt", "1");
  ASSERT_TRUE(queuedPath(temp / "flat/direct.txt"));

  watcher->stopWatching();
  test::writeFile(temp / "w/after-stop.txt", "1");

  // Started afresh, with a baseline of its own: what changed just before the
  // start (within the first walk's margin) is reported at most once.
  queued.clear();
  watcher->startWatching({{{temp / "w", true}}, {}});
  // Until a whole walk has run, the counts below could be low merely because nothing had been
  // reported yet.
  ASSERT_TRUE(walks.wholeWalkRan());
  for (const std::string& recent : {temp / "w/after-stop.txt", temp / "w/sub/one.txt"})
    EXPECT_LE(std::count(queued.begin(), queued.end(), recent), 1) << recent;
  EXPECT_TRUE(ended.empty()) << "a stop is no end of its own";
  test::writeFile(temp / "w/again.txt", "1");
  EXPECT_TRUE(queuedPath(temp / "w/again.txt"));
}

TEST_F(Watcher, AToolThatDiesIsSaidWithItsStatus) {
  // What the tool writes to stderr arrives in said behind "error:", and its exit status arrives in
  // ended.
  make(script("dies", "echo 'cannot go on' >&2\nexit 3\n"));
  watcher->startWatching({{{temp.path(), true}}, {}});
  ASSERT_TRUE(loop.runUntil([&] { return !ended.empty(); }));
  EXPECT_EQ(ended, std::vector<std::string>{"it ended with status 3"});
  EXPECT_EQ(said, std::vector<std::string>{"error:cannot go on"});

  // Of 200 complaints 50 are passed on, and one closing line says that the rest are dropped: 51
  // entries.
  make(script("complains", "i=0\nwhile [ $i -lt 200 ]; do echo \"complaint $i\" >&2; i=$((i+1)); done\nexit 1\n"));
  said.clear();
  watcher->startWatching({{{temp.path(), true}}, {}});
  ASSERT_TRUE(loop.runUntil([&] { return ended.size() == 2; }));
  ASSERT_EQ(said.size(), 51u);
  EXPECT_EQ(said.back(), "error: (further errors are not said)");

  // A tool that cannot be started is told through the same handler as one that ended, so the
  // caller is not left waiting.
  make(temp / "no-such-tool");
  watcher->startWatching({{{temp.path(), true}}, {}});
  ASSERT_TRUE(loop.runUntil([&] { return ended.size() == 3; }));
}

TEST_F(Watcher, GarbageIsSaidOnceAndThePathsAroundItStillCount) {
  test::makeFolder(temp / "w");
  // Only a NUL ends a record, so the two lines of "hello" and "world" run into "not/absolute" as
  // one bad record. With "x" and "y" that makes three, yet said must hold a single line. The
  // shell's printf reuses its format for each argument, which gives real.txt a NUL of its own.
  make(script("garbage", "printf 'hello\\nworld\\n'\nprintf '%s\\0' 'not/absolute' '" + temp / "w/real.txt" +
                             "'\nprintf 'x\\0y\\0%s\\0' '" + temp / "w/last.txt" + "'\n"));
  watcher->startWatching({{{temp / "w", true}}, {}});
  // The tool's end is told after all that its output made the watcher post.
  ASSERT_TRUE(loop.runUntil([&] { return !ended.empty(); }));
  EXPECT_EQ(ended, std::vector<std::string>{"it ended with status 0"});
  EXPECT_EQ(std::count(queued.begin(), queued.end(), temp / "w/real.txt"), 1);
  EXPECT_EQ(std::count(queued.begin(), queued.end(), temp / "w/last.txt"), 1);
  EXPECT_EQ(said, std::vector<std::string>{"The fallback watcher printed something that is not a path; it is ignored"});
  watcher->stopWatching();
}

TEST_F(Watcher, QuittingEndsAToolThatIgnoresTheTerminateSignal) {
  const std::string pidFile = temp / "pid";
  // An ignored signal stays ignored across exec, so tail ignores SIGTERM as the shell did. The
  // exec also keeps the process id that was just written to the file.
  make(script("stubborn", "trap '' TERM\necho $$ > '" + pidFile + "'\nexec tail -f /dev/null\n"));
  watcher->startWatching({{{temp.path(), true}}, {}});
  // The shell creates the file before echo fills it, and std::stol throws on an empty string, so
  // existence alone is not enough.
  ASSERT_TRUE(loop.runUntil([&] { return test::exists(pidFile) && !test::readFile(pidFile).empty(); }));
  const pid_t pid = static_cast<pid_t>(std::stol(test::readFile(pidFile)));

  // Destroyed on another thread so that a hang can be timed and broken. Nothing runs the loop
  // meanwhile, so the kill cannot depend on one of its timers.
  auto destroyed = std::async(std::launch::async, [this] { watcher.reset(); });
  const bool quit = destroyed.wait_for(60s) == std::future_status::ready;
  if (!quit) kill(pid, SIGKILL);  // frees the waiting destructor so that the test can end
  destroyed.wait();
  EXPECT_TRUE(quit) << "the destructor waited for a tool that ignored SIGTERM";
  // Signal 0 is not delivered and only asks whether the id exists. It still succeeds for a zombie,
  // so the tool must have been reaped too.
  EXPECT_NE(kill(pid, 0), 0) << "the tool was left running";
}

TEST_F(Watcher, AStopKillsAToolThatIgnoresTheTerminateSignalAfterTheGrace) {
  const std::string pidFile = temp / "pid";
  make(script("stubborn", "trap '' TERM\necho $$ > '" + pidFile + "'\nexec tail -f /dev/null\n"));
  watcher->startWatching({{{temp.path(), true}}, {}});
  ASSERT_TRUE(loop.runUntil([&] { return test::exists(pidFile) && !test::readFile(pidFile).empty(); }));
  const pid_t pid = static_cast<pid_t>(std::stol(test::readFile(pidFile)));
  const auto gone = [pid] { return kill(pid, 0) != 0; };  // reaped, not a zombie

  watcher->stopWatching();
  watcher->stopWatching();  // asked again: the first grace still counts
  EXPECT_FALSE(loop.runUntil(gone, 300ms)) << "SIGTERM comes first, and this tool ignores it";
  // Lets the grace run out on the loop's clock at once. The process still dies in its own time,
  // which the wait that follows allows for.
  loop.advance(KVFSEventStreamWatcher::kGraceOnEnd);
  const bool killed = loop.runUntil(gone, 10s);
  if (!killed) kill(pid, SIGKILL);  // so that the test can end
  ASSERT_TRUE(killed) << "the tool was left running after the grace";
  EXPECT_TRUE(ended.empty()) << "a stop is no end of its own";
  {
    std::lock_guard lock(mutex);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "korvane-treewatch did not end when asked to; killing it"),
              lines.end());
  }

  // The worker is free again: the next start runs the real tool.
  test::makeFolder(temp / "w");
  make(kTool);
  watcher->startWatching({{{temp / "w", true}}, {}});
  auto walks = probe(temp / "w/probe");
  EXPECT_TRUE(walks.walkEnded());
}

TEST_F(Watcher, ANewStartReplacesAToolThatIgnoresTheTerminateSignal) {
  const std::string pidFile = temp / "pid";
  // Each run appends its own line, so the first tool's id stays at the front of the file when the
  // second one starts.
  make(script("stubborn", "trap '' TERM\necho $$ >> '" + pidFile + "'\nexec tail -f /dev/null\n"));
  watcher->startWatching({{{temp.path(), true}}, {}});
  // The newline is written after the digits, so waiting for it keeps a half-written id from being
  // parsed.
  ASSERT_TRUE(loop.runUntil([&] { return test::readFile(pidFile).find('\n') != std::string::npos; }));
  const pid_t first = static_cast<pid_t>(std::stol(test::readFile(pidFile)));

  // No stopWatching() comes before this: the start itself has to end the old tool.
  watcher->startWatching({{{temp.path(), true}}, {}});
  loop.advance(KVFSEventStreamWatcher::kGraceOnEnd);
  // The first line takes the id's digits and a newline, 5 bytes for an id such as 4321. A longer
  // file means that a second tool has written its own id.
  const bool replaced = loop.runUntil(
      [&] { return kill(first, 0) != 0 && test::readFile(pidFile).size() > std::to_string(first).size() + 1; }, 10s);
  if (!replaced) kill(first, SIGKILL);
  EXPECT_TRUE(replaced) << "the old tool was left running and the new one never started";
}

namespace {

// Children of this process, whichever of its threads started them.
std::vector<pid_t> ourChildren() {
  std::vector<pid_t> children;
  // The kernel keeps a separate children list for each thread, holding what that thread started,
  // so reading only the test thread's list could miss the tool.
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return children;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    // A thread may end between the listing and this open; the stream then yields nothing and the
    // loop goes on.
    std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
    for (pid_t pid; list >> pid;) children.push_back(pid);
  }
  closedir(tasks);
  return children;
}

}  // namespace

TEST_F(Watcher, AStopEndsAToolWaitingOnADeadMount) {
  test::DeadFolder dead;  // first: it enters a mount namespace while the test is one thread
  if (!dead.ready()) GTEST_SKIP() << dead.why();
  make(kTool);
  watcher->startWatching({{{dead.path(), true}}, {}});
  pid_t tool = 0;
  ASSERT_TRUE(loop.runUntil([&] {
    const auto children = ourChildren();
    // Takes the first child found for the tool, so the test must have no other child process at
    // this point.
    tool = children.empty() ? 0 : children.front();
    return tool != 0;
  }));
  // Its first walk waits in the dead mount's stat.
  std::this_thread::sleep_for(200ms);
  // Had the tool already ended by itself, the stop below would prove nothing.
  ASSERT_EQ(kill(tool, 0), 0) << "the tool should still wait on the mount";

  watcher->stopWatching();
  loop.advance(KVFSEventStreamWatcher::kGraceOnEnd);
  const bool gone = loop.runUntil([&] { return kill(tool, 0) != 0; }, 10s);
  if (!gone) dead.release();  // so that the test can end
  EXPECT_TRUE(gone) << "the tool waiting on the dead mount was left running";
  EXPECT_TRUE(ended.empty()) << "a stop is no end of its own";
}
