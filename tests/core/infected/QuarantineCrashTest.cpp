// A quarantine killed at any step leaves the item where it was found, or held
// with its record; never held without one, never lost.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/infected/QuarantineVault.h"
#include "platform/base/SystemLog.h"
#include "tests/support/TempDir.h"

using namespace korvane;

namespace {

constexpr const char* kProbe = KORVANE_TEST_BUILD_DIR "/tests/bin/infected_quarantine_step_probe";

// Runs the probe until it prints step, then kills it; answers whether the step was reached.
bool killedAt(const std::string& file, const std::string& folder, const std::string& step) {
  int toChild[2];
  int fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    close(toChild[1]);
    close(fromChild[0]);
    execl(kProbe, kProbe, file.c_str(), folder.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toChild[0]);
  close(fromChild[1]);
  std::string output;
  bool reached = false;
  char c = 0;
  while (!reached && read(fromChild[0], &c, 1) == 1) {
    if (c != '\n') {
      output += c;
      continue;
    }
    if (output == step) {
      reached = true;
    } else if (write(toChild[1], "g", 1) != 1) {
      break;
    }
    output.clear();
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(toChild[1]);
  close(fromChild[0]);
  return reached;
}

mode_t modeOf(const std::string& path) {
  struct stat facts {};
  return stat(path.c_str(), &facts) == 0 ? facts.st_mode & 07777 : 0;
}

}  // namespace

TEST(QuarantineCrashTest, EveryStepLeavesTheItemInPlaceOrHeldWithItsRecord) {
  struct Case {
    const char* step;
    bool held;
  };
  for (const Case& step :
       {Case{"described", false}, Case{"recorded", false}, Case{"moved", true}, Case{"finished", true}}) {
    SCOPED_TRACE(step.step);
    test::TempDir temp;
    const std::string file = temp / "tool";
    const std::string folder = temp / "Quarantine";
    test::writeFile(file, "infected tool", 0755);
    ASSERT_EQ(chmod(file.c_str(), 04755), 0);
    test::makeFolder(folder);
    std::vector<std::string> logged;
    const auto previous = systemlog::setSink([&](std::string_view line) { logged.emplace_back(line); });

    ASSERT_TRUE(killedAt(file, folder, step.step));
    const auto items = core::QuarantineVault(folder).items();
    systemlog::setSink(previous);

    if (!step.held) {
      EXPECT_TRUE(items.empty());
      EXPECT_EQ(test::readFile(file), "infected tool");
      EXPECT_EQ(modeOf(file), 04755u);
      // A record written before the kill is dropped, and said.
      EXPECT_EQ(logged.size(), std::string(step.step) == "recorded" ? 1u : 0u);
      continue;
    }
    EXPECT_FALSE(test::exists(file));
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(items[0].record.has_value());
    EXPECT_EQ(items[0].record->foundPath, file);
    EXPECT_EQ(items[0].record->mode & 07777, 04755u);
    EXPECT_EQ(test::readFile(folder + "/tool"), "infected tool");
    EXPECT_EQ(modeOf(folder + "/tool"), 0400u);  // set by the listing when the kill came first
  }
}
