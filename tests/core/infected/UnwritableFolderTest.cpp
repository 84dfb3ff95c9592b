// A quarantine folder the user may not write into. CI runs as root, which may
// write anywhere, so the move runs as "nobody" through setpriv.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

const char* kProbe = KORVANE_TEST_BUILD_DIR "/tests/bin/infected_quarantine_probe";
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

struct ProbeRun {
  int status = -1;
  std::string output;
};

// Runs the probe as another user in a child process and collects what it prints. A failed pipe
// returns the default status of -1.
ProbeRun asNobody(const std::string& file, const std::string& folder) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    execl("/usr/bin/setpriv", "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", kProbe, file.c_str(),
          folder.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves without running the test process's exit handlers
    // or flushing its copied buffers a second time.
    _exit(127);
  }
  // The parent has to close its own writing end, or the read loop below would never see the end of
  // the output.
  close(pipeFds[1]);
  ProbeRun run;
  std::array<char, 4096> buffer{};
  // The pipe is emptied before waitpid, since a child blocked on a full pipe would never exit.
  for (ssize_t got; (got = read(pipeFds[0], buffer.data(), buffer.size())) > 0;) run.output.append(buffer.data(), got);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A probe ended by a signal gives -1, which cannot be mistaken for one of its exit codes.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class UnwritableFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the files to nobody";
    // The other user must be able to pass through the temp folder to reach the two folders inside
    // it.
    chmod(temp.path().c_str(), 0755);
    for (const auto& folder : {source, quarantine}) {
      test::makeFolder(folder);
      ASSERT_EQ(chown(folder.c_str(), kNobody, kNogroup), 0);
    }
    test::writeFile(source + "/a.txt", "infected");
    ASSERT_EQ(chown((source + "/a.txt").c_str(), kNobody, kNogroup), 0);
  }
  // Declared first because the two paths below are built from it.
  test::TempDir temp;
  std::string source = temp / "files";
  std::string quarantine = temp / "Quarantine";
};

}  // namespace

TEST_F(UnwritableFolderTest, AWritableFolderTakesTheFile) {
  const ProbeRun run = asNobody(source + "/a.txt", quarantine);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(test::readFile(quarantine + "/a.txt"), "infected");
}

TEST_F(UnwritableFolderTest, AReadOnlyFolderLeavesTheFileAndSaysWhy) {
  // Without the write bit even the folder's owner, the user the probe runs as, cannot add a file
  // to it.
  chmod(quarantine.c_str(), 0555);
  const ProbeRun run = asNobody(source + "/a.txt", quarantine);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("beep\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Permission denied"), std::string::npos) << run.output;
  EXPECT_EQ(test::readFile(source + "/a.txt"), "infected");
  EXPECT_FALSE(test::exists(quarantine + "/a.txt"));
}
