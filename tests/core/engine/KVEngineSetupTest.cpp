/*
 * Runs the engine set-up against throwaway folders, as a child process in all tests but the last,
 * which calls the class directly, and checks exit codes, messages and the files left behind. Each
 * test builds a SetupFixture first, because it points XDG_DATA_HOME and XDG_RUNTIME_DIR into a
 * temporary folder before the set-up reads them. Its setup() then runs the program with a fake
 * system database unless the test names its own. Some tests go on to run the wrappers that were
 * written, so the shell quoting and the socket folder checks are exercised for real. Two tests
 * need root and are skipped without it.
 */
#include "core/engine/setup/KVEngineSetup.h"
#include "platform/process/ChildProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::test {
namespace {

const std::string kSetup = std::string(KORVANE_TEST_LIBEXEC_DIR) + "/korvane-engine-setup";

// A private home for one test: data, runtime folder, and a fake distribution database.
struct SetupFixture {
  // Declared first because the members below build their paths from it: members are initialised in
  // declaration order and destroyed in reverse, so the folder outlives them.
  TempDir dir;
  ScopedEnv data{"XDG_DATA_HOME", dir / "data"};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", dir / "run"};
  std::string systemDatabase = dir / "var-lib-clamav";

  SetupFixture() {
    makeFolder(dir / "run");
    // The XDG rules want the runtime folder open to its owner alone; an explicit chmod gives that
    // whatever the umask is.
    chmod((dir / "run").c_str(), 0700);
    makeFolder(systemDatabase);
  }
  // Throws only when the program could not be run at all. A run that ends with a non-zero code
  // comes back as a normal result, so tests can check the code and the error text.
  process::Completed setup(std::vector<std::string> args) {
    // Matches at position 0 only, which covers both "--system-database" and
    // "--system-database=/some/folder".
    const bool ownDatabase = std::any_of(args.begin(), args.end(),
                                         [](const std::string& arg) { return arg.rfind("--system-database", 0) == 0; });
    if (!ownDatabase) args.push_back("--system-database=" + systemDatabase);
    auto result = process::runToEnd(kSetup, args);
    if (!result) throw std::runtime_error("cannot run " + kSetup);
    return *result;
  }
};

// Even for root, X_OK fails on a file without any execute bit, so this does check the mode the
// set-up gave.
bool isExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

TEST(KVEngineSetup, LaysOutThePerUserEngine) {
  SetupFixture f;
  writeFile(f.systemDatabase + "/main.cvd", "definitions");
  writeFile(f.systemDatabase + "/freshclam.dat", "state of the system's updater");
  const auto result = f.setup({});
  ASSERT_EQ(result.status.code, 0) << result.error;
  // No --prefix was passed, so this is the default place below XDG_DATA_HOME.
  const std::string prefix = f.dir / "data/korvane/engine";
  EXPECT_NE(result.output.find(prefix), std::string::npos);
  for (const char* program : {"/bin/clamscan", "/bin/clamdscan", "/bin/freshclam", "/sbin/clamd"})
    EXPECT_TRUE(isExecutable(prefix + program)) << program;
  // The wrapper puts its own option before "$@", so the caller's arguments follow it unchanged.
  EXPECT_NE(readFile(prefix + "/bin/clamscan").find("'--database=" + prefix + "/share/clamav' \"$@\""),
            std::string::npos);
  EXPECT_NE(readFile(prefix + "/sbin/clamd").find("'--config-file=" + prefix + "/etc/clamd.conf' \"$@\""),
            std::string::npos);

  const std::string clamd = readFile(prefix + "/etc/clamd.conf");
  // The leading newline ties the setting to the start of a line; a commented-out "#LocalSocket"
  // would not match. What follows "clamd-" is left open.
  EXPECT_NE(clamd.find("\nLocalSocket " + f.dir.path() + "/run/korvane/clamd-"), std::string::npos) << clamd;
  EXPECT_NE(clamd.find("\nDatabaseDirectory " + prefix + "/share/clamav\n"), std::string::npos);
  EXPECT_NE(clamd.find("\nPidFile " + prefix + "/"), std::string::npos);
  EXPECT_NE(clamd.find("\nLogFile " + prefix + "/"), std::string::npos);
  EXPECT_NE(clamd.find("\nForeground no\n"), std::string::npos);
  // A User line makes clamd switch to that account when root starts it, but this engine belongs to
  // whoever set it up. The whole text is searched, so "User " inside a comment would fail here
  // too.
  EXPECT_EQ(clamd.find("User "), std::string::npos);
  // clamscan's limits, for the same detections inside archives.
  for (const char* limit : {"\nMaxScanSize 400M\n", "\nMaxFileSize 100M\n", "\nMaxRecursion 17\n", "\nMaxFiles 10000\n",
                            "\nMaxScanTime 120000\n"})
    EXPECT_NE(clamd.find(limit), std::string::npos) << limit;
  const std::string fresh = readFile(prefix + "/etc/freshclam.conf");
  EXPECT_NE(fresh.find("DatabaseDirectory " + prefix + "/share/clamav\n"), std::string::npos);
  EXPECT_NE(fresh.find("UpdateLogFile " + prefix + "/share/clamav/freshclam.log\n"), std::string::npos);
  EXPECT_NE(fresh.find("DatabaseMirror database.clamav.net\n"), std::string::npos);
  // freshclam reads the socket from this clamd.conf to tell the daemon to reload after an update.
  EXPECT_NE(fresh.find("NotifyClamd " + prefix + "/etc/clamd.conf\n"), std::string::npos);

  EXPECT_EQ(readFile(prefix + "/share/clamav/main.cvd"), "definitions");
  EXPECT_FALSE(exists(prefix + "/share/clamav/freshclam.dat"));
}

TEST(KVEngineSetup, RunningAgainKeepsDefinitionsAndEditsAndMendsItsWrappers) {
  SetupFixture f;
  const std::string prefix = f.dir / "engine";
  writeFile(f.systemDatabase + "/daily.cvd", "old");
  ASSERT_EQ(f.setup({"--prefix", prefix}).status.code, 0);
  // Differs from the system's "old", so a second copy over it would show.
  writeFile(prefix + "/share/clamav/daily.cvd", "newer, from freshclam");
  writeFile(prefix + "/etc/clamd.conf", readFile(prefix + "/etc/clamd.conf") + "MaxThreads 2\n");
  writeFile(prefix + "/bin/clamscan", "#!/bin/sh\nexit 99\n", 0755);
  // Even with the prefix's own wrappers first on the search path, the system's programs are wrapped.
  const auto again = f.setup(
      {"--prefix", prefix, "--search-path", prefix + "/bin:" + prefix + "/sbin:/usr/bin:/usr/sbin"});
  ASSERT_EQ(again.status.code, 0) << again.error;
  EXPECT_EQ(readFile(prefix + "/share/clamav/daily.cvd"), "newer, from freshclam");
  EXPECT_NE(readFile(prefix + "/etc/clamd.conf").find("MaxThreads 2\n"), std::string::npos);
  // Had the search stopped at the prefix's own bin folder, the wrapper would exec itself without
  // end.
  EXPECT_NE(readFile(prefix + "/bin/clamscan").find("exec '/usr/bin/clamscan'"), std::string::npos);
  EXPECT_NE(readFile(prefix + "/sbin/clamd").find("exec '/usr/sbin/clamd'"), std::string::npos);
}

TEST(KVEngineSetup, MissingClamAvNamesThePackagesToInstall) {
  SetupFixture f;
  makeFolder(f.dir / "some-programs");
  symlink("/usr/bin/clamscan", (f.dir / "some-programs/clamscan").c_str());
  struct Case {
    std::string searchPath;
    // Text the message must and must not hold. The blank in "clamav " tells that package from
    // "clamav-freshclam", which would match without it.
    std::vector<std::string> named, notNamed;
  };
  const Case cases[] = {
      {f.dir / "nothing-here", {"clamav ", "clamdscan", "clamav-freshclam", "clamav-daemon"}, {}},
      {f.dir / "some-programs", {"clamdscan", "clamav-freshclam", "clamav-daemon"}, {"apt install clamav "}},
  };
  for (const auto& item : cases) {
    const auto result = f.setup({"--prefix", f.dir / "engine", "--search-path", item.searchPath});
    // Missing programs have their own code, 3, apart from 2 for bad arguments and 1 for a folder
    // that cannot be used.
    EXPECT_EQ(result.status.code, 3);
    EXPECT_EQ(result.output, "");
    const std::string line = result.error + " ";
    EXPECT_EQ(std::count(result.error.begin(), result.error.end(), '\n'), 1) << result.error;
    EXPECT_NE(line.find("apt install"), std::string::npos) << line;
    for (const auto& name : item.named) EXPECT_NE(line.find(name), std::string::npos) << name << " in " << line;
    for (const auto& name : item.notNamed) EXPECT_EQ(line.find(name), std::string::npos) << name << " in " << line;
    // The programs are looked for before anything is written, so a failed run leaves no prefix
    // behind.
    EXPECT_FALSE(exists(f.dir / "engine"));
  }
}

TEST(KVEngineSetup, AnEngineWithoutDefinitionsSaysHowToGetThem) {
  struct Case {
    std::vector<std::string> systemFiles;
    bool definitions;
  };
  const Case cases[] = {
      {{}, false},
      {{"freshclam.dat", "mirrors.dat"}, false},  // the system updater's state is not copied
      {{"daily.cld"}, true},
  };
  for (const auto& item : cases) {
    SetupFixture f;
    // The content is just "x": whether definitions count as present goes by the file's name.
    for (const auto& name : item.systemFiles) writeFile(f.systemDatabase + "/" + name, "x");
    const std::string prefix = f.dir / "engine";
    const auto result = f.setup({"--prefix", prefix});
    ASSERT_EQ(result.status.code, 0) << result.error;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    const bool advised = result.output.find("without definitions") != std::string::npos &&
                         result.output.find("run " + prefix + "/bin/freshclam") != std::string::npos;
    EXPECT_EQ(advised, !item.definitions) << result.output;
  }
}

TEST(KVEngineSetup, BadArgumentsAndUnusableFolders) {
  SetupFixture f;
  writeFile(f.dir / "a-file", "");
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{"--bogus"}, 2},
      {{"--prefix"}, 2},
      {{"--prefix", f.dir / "line\nbreak"}, 1},
      {{"--prefix", f.dir / "LocalSocket here"}, 1},  // would read as the daemon's socket line
      {{"--prefix", f.dir / "a-file/engine"}, 1},
  };
  for (const auto& item : cases) {
    auto args = item.args;
    // Not run through setup(): the option it appends would come right after the lone "--prefix"
    // and could be taken for its value.
    auto result = process::runToEnd(kSetup, args);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status.code, item.code) << args.front();
    EXPECT_NE(result->error.find("korvane-engine-setup: "), std::string::npos) << result->error;
  }
}

TEST(KVEngineSetup, AFullDiskIsAClearFailureThatLeavesNoHalfFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  SetupFixture f;
  const std::string disk = f.dir / "small-disk";
  makeFolder(disk);
  auto mounted = process::runToEnd("/bin/mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", disk});
  if (!mounted || mounted->status.code != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  // Declared after the fixture, so it is destroyed first and the disk is unmounted before the
  // temporary folder goes, also when an ASSERT returns early.
  struct Unmount {
    std::string path;
    ~Unmount() { process::runToEnd("/bin/umount", {path}); }
  } unmount{disk};
  // 1 << 20 is 1048576 bytes against a disk of 262144. The source lies outside the small disk, so
  // it is the copy that runs out of room.
  writeFile(f.systemDatabase + "/main.cvd", std::string(1 << 20, 'd'));  // larger than the disk
  const auto result = f.setup({"--prefix", disk + "/engine"});
  EXPECT_EQ(result.status.code, 1);
  EXPECT_NE(result.error.find("No space left on device"), std::string::npos) << result.error;
  EXPECT_FALSE(exists(disk + "/engine/share/clamav/main.cvd"));
  // -A lists dot files too, so a leftover under a hidden temporary name would show.
  const auto listing = process::runToEnd("/bin/ls", {"-A", disk + "/engine/share/clamav"});
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->output, "");  // the half-written copy is gone
  EXPECT_TRUE(isExecutable(disk + "/engine/bin/clamscan"));
}

TEST(KVEngineSetup, TheDaemonsSocketFolderIsUsedOnlyWhenItIsPrivatelyOurs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  struct Case {
    const char* name;
    bool otherOwner;
    // 0 means the folder is not made beforehand, which leaves it to the wrapper.
    mode_t mode;
    bool runs;
  };
  const Case cases[] = {
      {"made by the wrapper", false, 0, true},
      {"ours but open to all", false, 0777, true},
      {"made first by another user", true, 0777, false},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    SetupFixture f;
    // The system's programs, and a clamd that only leaves a mark.
    const std::string programs = f.dir / "programs";
    makeFolder(programs);
    for (const char* name : {"clamscan", "clamdscan", "freshclam"})
      symlink(TestEngine::systemProgram(name).c_str(), (programs + "/" + name).c_str());
    const std::string mark = f.dir / "clamd ran";
    writeFile(programs + "/clamd", "#!/bin/sh\n: > '" + mark + "'\n", 0755);
    const std::string prefix = f.dir / "engine";
    ASSERT_EQ(f.setup({"--prefix", prefix, "--search-path", programs}).status.code, 0);
    const std::string socketFolder = f.dir / "run/korvane";
    rmdir(socketFolder.c_str());  // emptied, as at a new login
    if (item.mode != 0) {
      makeFolder(socketFolder);
      // Set explicitly because the umask cuts the mode given at creation: with 022, 0777 would
      // become 0755.
      chmod(socketFolder.c_str(), item.mode);
      if (item.otherOwner) {
        ASSERT_EQ(chown(socketFolder.c_str(), 65534, 65534), 0);
      }
    }
    const auto daemon = process::runToEnd(prefix + "/sbin/clamd", {});
    ASSERT_TRUE(daemon);
    EXPECT_EQ(exists(mark), item.runs);
    EXPECT_EQ(daemon->status.code == 0, item.runs) << daemon->error;
    if (item.runs) {
      struct stat info {};
      ASSERT_EQ(stat(socketFolder.c_str(), &info), 0);
      // The mask drops the file type bits. In the 0777 case this shows that the wrapper narrows a
      // folder of ours instead of refusing it.
      EXPECT_EQ(info.st_mode & 0777, 0700u);
    } else {
      EXPECT_NE(daemon->error.find("is not a folder of this user"), std::string::npos) << daemon->error;
    }
  }
}

TEST(KVEngineSetup, PathsWithBlanksAndQuotesRunTheEngine) {
  SetupFixture f;
  TestEngine signatures(f.dir / "signatures");
  // The single quote would end a single-quoted shell string, while $HOME and the backticks would
  // expand in a double-quoted one, so the wrappers must escape the path properly to run.
  const std::string prefix = f.dir / "it's a \"prefix\" $HOME `x`";
  const auto result = f.setup({"--prefix=" + prefix, "--system-database=" + signatures.databaseFolder()});
  ASSERT_EQ(result.status.code, 0) << result.error;
  const std::string sample = f.dir / "sample file.txt";
  TestEngine::writeInfectedFile(sample);
  const auto scan = process::runToEnd(prefix + "/bin/clamscan", {"--no-summary", sample});
  ASSERT_TRUE(scan);
  // clamscan exits with 1 when it finds something, 0 when it finds nothing and 2 on an error.
  EXPECT_EQ(scan->status.code, 1) << scan->output << scan->error;
  EXPECT_EQ(scan->output, sample + ": " + TestEngine::kSignatureName + " FOUND\n");
}

// A FIFO where the system's updater configuration should be is passed over:
// the set-up neither waits for a writer nor takes it as settings.
TEST(KVEngineSetup, AFifoInPlaceOfTheSystemsUpdaterConfigurationIsPassedOver) {
  SetupFixture f;
  core::KVEngineSetup::Options options;
  options.prefix = f.dir / "engine";
  options.systemDatabase = f.systemDatabase;
  options.systemFreshclamConfig = f.dir / "freshclam.conf";
  ASSERT_EQ(mkfifo(options.systemFreshclamConfig.c_str(), 0600), 0);
  // Opening a FIFO to read blocks until a writer comes, so the set-up gets a thread of its own and
  // the test can time it. The lambda holds options by reference; get() below ends the thread's
  // work before they go.
  auto setUp = std::async(std::launch::async, [&] { return core::KVEngineSetup(options).run(); });
  const bool returned = setUp.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // Opening for writing releases a blocked reader, and closing gives it end of file; otherwise
  // get() would hang. With O_NONBLOCK the open fails at once if nobody is reading.
  if (!returned) close(open(options.systemFreshclamConfig.c_str(), O_WRONLY | O_NONBLOCK));  // let it go on
  const core::KVEngineSetup::Result result = setUp.get();
  EXPECT_TRUE(returned) << "the set-up waited on the FIFO";
  EXPECT_EQ(result.exitCode, 0) << result.message;
  EXPECT_TRUE(exists(f.dir / "engine/etc/freshclam.conf"));
}

}  // namespace
}  // namespace korvane::test
