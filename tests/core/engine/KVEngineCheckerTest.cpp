#include "core/engine/KVEngineChecker.h"

#include "platform/base/SystemLog.h"
#include "platform/runloop/EventLoop.h"
#include "tests/core/engine/RecordingCheckerDelegate.h"
#include "tests/support/BlockedThread.h"
#include "tests/support/PostedTasks.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>

namespace korvane::core {
namespace {

using test::RecordingCheckerDelegate;
using test::TempDir;
using ::testing::ElementsAreArray;

// Captures the system log for one test.
class LogCapture {
 public:
  LogCapture() {
    // The sink captures this, so the object has to outlive whatever may still write to the log.
    // The tests declare it before their CheckRun, whose checker is then gone before the previous
    // sink is put back.
    previous_ = systemlog::setSink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~LogCapture() { systemlog::setSink(previous_); }
  // Returns a copy made under the lock, because the checker may log from its worker thread while
  // the test reads.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Compares whole lines, a trailing newline included; a part of a line does not match.
  bool contains(const std::string& line) const {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

 private:
  systemlog::Sink previous_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A printf argument that reproduces bytes exactly, whatever they are.
std::string octal(const std::string& bytes) {
  std::string out;
  // The unsigned type matters: a negative char would be widened to int and print far more than
  // three digits. A newline becomes \012 and the byte 0xff becomes \377. Three fixed digits keep a
  // digit that follows from being read into the code, and quotes or percent signs need no escaping
  // of their own.
  for (unsigned char c : bytes) {
    char code[8];
    std::snprintf(code, sizeof code, "\\%03o", c);
    out += code;
  }
  return out;
}

// A clamscan that prints the given chunks, pausing between them so that each
// reaches the checker on its own. Where the outcome depends on that, the last
// chunk waits instead until the file lastChunkAfter exists (30 s at most).
std::string fixtureClamscan(const std::vector<std::string>& outputChunks, const std::string& errorText = {},
                            const std::string& lastChunkAfter = {}) {
  // Any arguments other than a single -V end the script with 64 and no output, so a check that
  // calls clamscan differently finds no version line.
  std::string script = "#!/bin/sh\n[ \"$*\" = \"-V\" ] || exit 64\n";
  if (!errorText.empty()) script += "printf '" + octal(errorText) + "' >&2\nsleep 0.1\n";
  for (std::size_t i = 0; i < outputChunks.size(); ++i) {
    if (!lastChunkAfter.empty() && i + 1 == outputChunks.size()) {
      script += "i=0; while [ ! -e '" + lastChunkAfter + "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n";
    }
    script += "printf '" + octal(outputChunks[i]) + "'\nsleep 0.1\n";
  }
  return script;
}

// Runs one engine check and answers the delegate's calls.
struct CheckRun {
  TempDir dir;
  std::string prefix = dir / "engine";
  RecordingCheckerDelegate delegate{prefix};
  EventLoop mainLoop;
  // Declared last and so destroyed first: its job ends while the delegate, the loop and the folder
  // are still there.
  KVEngineChecker checker{delegate, mainLoop, {"Korvane", "9.9"}};

  // The engine folder starts out without a clamscan, which is a case of its own; setClamscan adds
  // one.
  CheckRun() {
    test::makeFolder(prefix);
    test::makeFolder(prefix + "/bin");
    test::makeFolder(dir / "resources");
    checker.start();
  }
  void setClamscan(const std::string& script) { test::writeFile(prefix + "/bin/clamscan", script, 0755); }
  // Without a version the file is removed, which stands for an installer that carries none. Tests
  // that depend on it point KORVANE_RESOURCE_DIR at the resources folder themselves.
  void setShippedVersion(const std::optional<std::string>& version) {
    const std::string file = dir / "resources/clamavEngineInstaller_vers.txt";
    if (version) {
      test::writeFile(file, *version);
    } else {
      std::remove(file.c_str());
    }
  }
  // Checks and runs the main loop until `reports` reports have arrived.
  void check(std::size_t reports = 1) {
    // Setters do not count as reports, so the wait ends with the closing report, when the setters
    // of that check have already been recorded.
    const std::size_t before = delegate.reportCount();
    checker.startCheck();
    ASSERT_TRUE(
        mainLoop.runUntil([&] { return delegate.reportCount() >= before + reports; }, std::chrono::seconds(60)));
  }
};

TEST(KVEngineChecker, VersionLineRules) {
  struct Case {
    std::vector<std::string> chunks;
    // An installed engine below this version leads to needToUpdateEngine; with none given, no
    // engine update is asked for.
    std::optional<std::string> shipped;
    std::vector<std::string> calls;
    // The last chunk is printed once this many setters came from the others.
    std::size_t settersBeforeLastChunk = 0;
  };
  const std::string full = "ClamAV 0.98.4/19876/Tue Mar 10 10:21:32 2015";
  // The part after the major number is compared as one decimal: 0.98.4 is 0 and 98.4, and 1.4.6 is
  // 1 and 4.6. A version line with no slash has no database part and leads to needToUpdateDB. The
  // devel line has no number to compare, so it gets neither a short version nor the freshclam
  // flag, and even a shipped 9.0 asks for no update.
  const Case cases[] = {
      {{full + "\n"},
       "0.98.4",
       {"setEngineShortVersionString:0.98.4", "setUpdaterNeedsExit1FreshclamFlag:true",
        "setEngineSupportsFileListFlag:true", "engineFoundWithVersionString:Korvane v9.9 - " + full}},
      {{"ClamAV 0.98.4\n"},
       std::nullopt,
       {"setEngineShortVersionString:0.98.4", "setUpdaterNeedsExit1FreshclamFlag:true",
        "setEngineSupportsFileListFlag:true", "needToUpdateDB"}},
      {{"ClamAV 0.95.0/1/x\n"},
       std::nullopt,
       {"setEngineShortVersionString:0.95.0", "setUpdaterNeedsExit1FreshclamFlag:false",
        "setEngineSupportsFileListFlag:false", "engineFoundWithVersionString:Korvane v9.9 - ClamAV 0.95.0/1/x"}},
      {{"ClamAV 0.95.2/1/x\n"},
       std::nullopt,
       {"setEngineShortVersionString:0.95.2", "setUpdaterNeedsExit1FreshclamFlag:false",
        "setEngineSupportsFileListFlag:true", "engineFoundWithVersionString:Korvane v9.9 - ClamAV 0.95.2/1/x"}},
      // A modern engine: major and minor are compared together, so 1.4.6 is above 0.96 and 0.95.1.
      {{"ClamAV 1.4.6/27000/Mon Jan  5 09:00:00 2026\n"},
       "0.103.0",
       {"setEngineShortVersionString:1.4.6", "setUpdaterNeedsExit1FreshclamFlag:true",
        "setEngineSupportsFileListFlag:true",
        "engineFoundWithVersionString:Korvane v9.9 - ClamAV 1.4.6/27000/Mon Jan  5 09:00:00 2026"}},
      {{"ClamAV devel-20150101/1/x\n"},
       "9.0",
       {"setEngineSupportsFileListFlag:true", "engineFoundWithVersionString:Korvane v9.9 - ClamAV devel-20150101/1/x"}},
      {{"ClamAV 1\n"}, std::nullopt, {"engineCheckFailedTryAgain"}},  // 8 characters: not a version line
      {{""}, std::nullopt, {"engineCheckFailedTryAgain"}},
      {{"ClamAV 0.98.4/1/x\n"},
       "0.98.5",
       {"setEngineShortVersionString:0.98.4", "setUpdaterNeedsExit1FreshclamFlag:true",
        "setEngineSupportsFileListFlag:true", "needToUpdateEngine"}},
      {{"ClamAV 0.98.4/1/x\n"},
       "1.0",
       {"setEngineShortVersionString:0.98.4", "setUpdaterNeedsExit1FreshclamFlag:true",
        "setEngineSupportsFileListFlag:true", "needToUpdateEngine"}},
      {{"ClamAV 0.98.9/1/x\n"},
       "0.98.10",  // 98.1 is below 98.9
       {"setEngineShortVersionString:0.98.9", "setUpdaterNeedsExit1FreshclamFlag:true",
        "setEngineSupportsFileListFlag:true", "engineFoundWithVersionString:Korvane v9.9 - ClamAV 0.98.9/1/x"}},
      // A version line cut in two by the pipe is joined again.
      {{"ClamAV 0.9", "8.4/1/", "x\n"},
       "0.98.4",
       {"setEngineShortVersionString:0.98.4", "setUpdaterNeedsExit1FreshclamFlag:true",
        "setEngineSupportsFileListFlag:true", "engineFoundWithVersionString:Korvane v9.9 - ClamAV 0.98.4/1/x"}},
      // A last line without its newline, after other output and bytes that are not UTF-8.
      {{"\xff\xfe banner\nClamAV 0.98", ".4/1/x"},
       "0.98.4",
       {"setEngineShortVersionString:0.98.4", "setUpdaterNeedsExit1FreshclamFlag:true",
        "setEngineSupportsFileListFlag:true", "engineFoundWithVersionString:Korvane v9.9 - ClamAV 0.98.4/1/x"}},
      // Every version line of the chunk counts; an older first one leaves its engine flag set.
      {{"ClamAV 0.95.0/1/x\nClamAV 0.98.4/1/x\n", "ClamAV 0.90.0/1/x\n"},
       "0.98.4",
       {"setEngineShortVersionString:0.95.0", "setUpdaterNeedsExit1FreshclamFlag:false",
        "setEngineSupportsFileListFlag:false", "setEngineShortVersionString:0.98.4",
        "setUpdaterNeedsExit1FreshclamFlag:true", "setEngineSupportsFileListFlag:true", "needToUpdateEngine"},
       6},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.chunks.front());
    CheckRun run;
    test::ScopedEnv resources("KORVANE_RESOURCE_DIR", run.dir / "resources");
    run.setShippedVersion(item.shipped);
    std::string lastChunkAfter;
    // The one row that uses this waits for 6 setters, three for each of the two version lines in
    // its first chunk. The 0.90.0 line is printed only after that, so it surely comes as a later
    // chunk, and the expected calls show that it is passed over.
    if (item.settersBeforeLastChunk > 0) {
      lastChunkAfter = run.dir / "first-chunks-read";
      // Runs as setters arrive. Writing the empty file releases the script's waiting loop, and
      // comparing for equality writes it just once.
      run.delegate.afterSetter = [lastChunkAfter, wanted = item.settersBeforeLastChunk](std::size_t setters) {
        if (setters == wanted) test::writeFile(lastChunkAfter, "");
      };
    }
    run.setClamscan(fixtureClamscan(item.chunks, {}, lastChunkAfter));
    run.check();
    EXPECT_THAT(run.delegate.summary(), ElementsAreArray(item.calls));
    for (const auto& call : run.delegate.calls()) {
      const bool setter = call.name.rfind("set", 0) == 0;
      // Setters come from the worker thread; every report through the main loop.
      EXPECT_EQ(call.thread == std::this_thread::get_id(), !setter) << call.name;
    }
  }
}

TEST(KVEngineChecker, LogsTheNumbersItCompared) {
  LogCapture log;
  CheckRun run;
  test::ScopedEnv resources("KORVANE_RESOURCE_DIR", run.dir / "resources");
  run.setShippedVersion(std::nullopt);
  run.setClamscan(fixtureClamscan({"ClamAV 0.98.10/1/x\n"}, "LibClamAV Warning: odd\n"));
  run.check();
  // The rest of 0.98.10 is read as the decimal 98.10 and logged with six places.
  EXPECT_TRUE(log.contains("installed major 0 minor 98.100000"));
  EXPECT_TRUE(log.contains("bundled major 0 minor 0.000000"));  // no installer version: never an engine update
  // What clamscan writes to standard error goes to the log behind a prefix, with its newline, and
  // does not spoil the check.
  EXPECT_TRUE(log.contains("error:LibClamAV Warning: odd\n"));
  EXPECT_TRUE(run.delegate.has("engineFoundWithVersionString"));
  EXPECT_EQ(run.checker.versionString(), "Korvane v9.9 - ClamAV 0.98.10/1/x");
  EXPECT_FALSE(run.checker.dbNeedsUpdated());
  EXPECT_FALSE(run.checker.engineNeedsUpdated());
}

TEST(KVEngineChecker, MissingOrUnrunnableClamscanIsNoEngine) {
  LogCapture log;
  CheckRun run;
  run.check();
  EXPECT_THAT(run.delegate.summary(), ElementsAreArray({"engineNotFound"}));
  run.delegate.clear();
  test::writeFile(run.prefix + "/bin/clamscan", "#!/bin/sh\necho ClamAV 1.4.6\n", 0644);  // not executable
  run.check();
  EXPECT_THAT(run.delegate.summary(), ElementsAreArray({"engineNotFound"}));
  // The wording of the reason is left open; one error line that names clamscan is enough.
  const auto lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("error:", 0) == 0 && line.find("clamscan") != std::string::npos;
  }));
}

TEST(KVEngineChecker, AnEnginePathThatIsNotAbsoluteIsNoEngine) {
  // "" + "/bin/clamscan" is the system's own scanner, which must not pass for
  // the engine folder asked for; a relative folder depends on where we started.
  for (const char* prefix : {"", "engine"}) {
    CheckRun run;
    run.delegate.setPrefix(prefix);
    run.check();
    EXPECT_THAT(run.delegate.summary(), ElementsAreArray({"engineNotFound"})) << '"' << prefix << '"';
  }
}

TEST(KVEngineChecker, ACheckWithoutVersionLineReportsWithTheFlagsOfTheLastOne) {
  CheckRun run;
  run.setClamscan(fixtureClamscan({"ClamAV 0.98.4\n"}));
  run.check();
  EXPECT_EQ(run.delegate.summary().back(), "needToUpdateDB");
  // With no version line no setter is called, and the database flag and version string of the
  // first check stay, so the same report comes again. On a checker that has not yet read a
  // version, such output gives engineCheckFailedTryAgain instead.
  run.setClamscan(fixtureClamscan({"nothing useful\n"}));
  run.delegate.clear();
  run.check();
  EXPECT_THAT(run.delegate.summary(), ElementsAreArray({"needToUpdateDB"}));
  EXPECT_EQ(run.checker.versionString(), "Korvane v9.9 - ClamAV 0.98.4");
}

TEST(KVEngineChecker, ARequestDuringAJobIsCarriedOutNext) {
  CheckRun run;
  const std::string started = run.dir / "started";
  const std::string release = run.dir / "release";
  // The first check goes on once the second request is made (30 s at most).
  run.setClamscan("#!/bin/sh\n: > '" + started + "'\ni=0; while [ ! -e '" + release +
                  "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\necho 'ClamAV 1.4.6/1/x'\n");
  run.checker.startCheck();
  // Waits up to 30 seconds for the script to be running, so that the second request is sure to
  // fall within the first job.
  for (int i = 0; i < 3000 && !test::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(test::exists(started));
  std::atomic<bool> requested{false};
  // Made from another thread because a startCheck that blocked here would hang the test: the file
  // that lets the first check finish is written further down by this thread.
  std::thread second([&] {
    run.checker.startCheck();  // while the first check runs
    requested = true;
  });
  for (int i = 0; i < 3000 && !requested; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(requested) << "a request waited for the running check";
  // Written even if the expectation above failed, so that the first check can end and the join
  // below can return. The second run of the script finds the file already there and does not wait.
  test::writeFile(release, "");
  const bool bothReported = run.mainLoop.runUntil([&] { return run.delegate.reportCount() >= 2; },
                                                  std::chrono::seconds(60));
  second.join();
  EXPECT_TRUE(bothReported);
  EXPECT_TRUE(requested);
  // Two requests give exactly two reports: the one made during the job is neither dropped nor
  // merged into it.
  EXPECT_EQ(run.delegate.reportCount(), 2u);
}

TEST(KVEngineChecker, DestroyingTheCheckerEndsAHangingCheck) {
  auto run = std::make_unique<CheckRun>();
  const std::string started = run->dir / "started";
  // exec turns the shell itself into sleep, so there is one process to end and no grandchild left
  // holding the output pipe.
  run->setClamscan("#!/bin/sh\n: > '" + started + "'\nexec sleep 60\n");
  run->checker.startCheck();
  for (int i = 0; i < 3000 && !test::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(test::exists(started)) << "the check's engine never ran";
  const auto began = std::chrono::steady_clock::now();
  run.reset();
  // Half of the script's 60 seconds, so passing shows that the child was ended and not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
}

// A delegate whose first enginePath() waits until the test lets it go: the job
// is then held between its start and its child's.
class HeldDelegate : public RecordingCheckerDelegate {
 public:
  using RecordingCheckerDelegate::RecordingCheckerDelegate;
  // Waiting on the condition gives up the mutex, which lets waitUntilEntered and release in. Once
  // released the flag stays set, so later calls go straight through.
  std::optional<std::string> enginePath() const override {
    std::unique_lock lock(gateMutex_);
    entered_ = true;
    gate_.notify_all();
    gate_.wait(lock, [&] { return released_; });
    return RecordingCheckerDelegate::enginePath();
  }
  // Returns false if no job has asked for the path within 30 seconds.
  bool waitUntilEntered() {
    std::unique_lock lock(gateMutex_);
    return gate_.wait_for(lock, std::chrono::seconds(30), [&] { return entered_; });
  }
  void release() {
    std::lock_guard lock(gateMutex_);
    released_ = true;
    gate_.notify_all();
  }

 private:
  mutable std::mutex gateMutex_;
  mutable std::condition_variable gate_;
  // Mutable, like the mutex and the condition, because enginePath is const and still has to record
  // that it was entered.
  mutable bool entered_ = false;
  bool released_ = false;
};

TEST(KVEngineChecker, ACancelBeforeTheJobsChildStartsStillEndsItAndNothingIsReported) {
  struct Case {
    const char* program;
    void (KVEngineChecker::*request)();
  };
  // A check and a daemon start run different programs, so the same cancel is tried on both.
  for (const Case item :
       {Case{"bin/clamscan", &KVEngineChecker::startCheck}, Case{"sbin/clamd", &KVEngineChecker::startClamd}}) {
    SCOPED_TRACE(item.program);
    TempDir dir;
    const std::string prefix = dir / "engine";
    test::makeFolder(prefix);
    test::makeFolder(prefix + "/bin");
    test::makeFolder(prefix + "/sbin");
    test::writeFile(prefix + "/" + item.program, "#!/bin/sh\nexec sleep 30\n", 0755);
    HeldDelegate delegate(prefix);
    EventLoop mainLoop;
    auto checker = std::make_unique<KVEngineChecker>(delegate, mainLoop,
                                                     KVEngineChecker::Application{"Korvane", "9.9"});
    checker->start();
    ((*checker).*item.request)();
    ASSERT_TRUE(delegate.waitUntilEntered());
    const auto began = std::chrono::steady_clock::now();
    std::atomic<pid_t> destroyerId{0};
    // Destroying the checker waits for the job, and the job waits for this thread to release the
    // delegate. Done here, it would deadlock.
    std::thread destroyer([&] {
      destroyerId = test::currentThreadId();
      checker.reset();  // cancels, then waits for the job
    });
    // A blocked destroyer has made its cancel and is waiting for the job. That fixes the order
    // under test: the cancel comes first, the child's start after it.
    EXPECT_TRUE(test::waitUntilBlocked(destroyerId));
    delegate.release();  // the job now starts its child, after the cancel
    destroyer.join();
    // Half of the child's 30 seconds, so the late child must have been ended early.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15));
    // The checker is gone: whatever it posted has been posted.
    ASSERT_TRUE(test::runTasksPostedSoFar(mainLoop));
    // The streamed text is evaluated only on failure, when at least one call has been recorded and
    // front() has something to return.
    EXPECT_EQ(delegate.reportCount(), 0u) << delegate.summary().front();
  }
}

// The real engine, asked what it loads: its version line has no database
// part here (no official daily database can exist offline), so the
// definitions are the signatures it loaded from the folder, or none.
TEST(KVEngineChecker, TheRealEngineSaysWhatItsDefinitionsAreWorth) {
  struct Case {
    const char* name;
    std::string signatureFile;  // written into the database folder ("" leaves it empty)
    const char* outcome;
    std::uint64_t signatures;
    const char* engineSays;  // part of the engine's error line
  };
  const Case cases[] = {
      {"local signatures", "Korvane.Local:0:*:4b4f5256414e45\n",
       "engineFoundWithVersionString:Korvane Sentry v0.1.0 - ClamAV 1.4.6", 1, ""},
      {"an empty folder", "", "needToUpdateDB", 0, "No supported database files found"},
      {"a damaged file", "not a signature\n", "needToUpdateDB", 0, "Malformed database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::TestEngine engine(dir / "engine");
    std::remove((engine.databaseFolder() + "/korvane-test.ndb").c_str());
    if (!c.signatureFile.empty()) test::writeFile(engine.databaseFolder() + "/local.ndb", c.signatureFile);
    RecordingCheckerDelegate delegate(engine.prefix());
    EventLoop mainLoop;
    KVEngineChecker checker(delegate, mainLoop, {"Korvane Sentry", "0.1.0"});
    checker.start();
    checker.startCheck();
    ASSERT_TRUE(mainLoop.runUntil([&] { return delegate.reportCount() > 0; }, std::chrono::seconds(60)));
    EXPECT_THAT(delegate.summary(),
                ElementsAreArray({"setEngineShortVersionString:1.4.6", "setUpdaterNeedsExit1FreshclamFlag:true",
                                  "setEngineSupportsFileListFlag:true", c.outcome}));
    EXPECT_TRUE(checker.dbNeedsUpdated());  // the version line's own rule
    EXPECT_FALSE(checker.engineNeedsUpdated());
    ASSERT_TRUE(delegate.definitions.has_value());
    const core::KVDefinitions& found = *delegate.definitions;
    EXPECT_EQ(found.enginePath, engine.prefix());
    EXPECT_EQ(found.signatures, c.signatures);
    EXPECT_FALSE(found.versionLineHasDatabase);
    EXPECT_EQ(found.usable(), c.signatures > 0);
    EXPECT_NE(found.engineError.find(c.engineSays), std::string::npos) << found.engineError;
    EXPECT_EQ(found.state(),
              c.signatures > 0 ? core::KVDefinitions::State::LocalOnly : core::KVDefinitions::State::Missing);
  }
}

}  // namespace
}  // namespace korvane::core
