// A unit folder the user may not write into. CI runs as root, which may
// write anywhere, so the save runs as "nobody" through setpriv.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/prefs/KVPreferenceKeys.h"
#include "platform/base/Identifiers.h"
#include "platform/prefs/UserDefaults.h"
#include "tests/app/schedule/ScheduleTestSupport.h"
#include "tests/app/schedule/StandInTools.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace korvane;
namespace keys = core::keys;

namespace {

const char* kProbe = KORVANE_TEST_BUILD_DIR "/tests/bin/schedule_save_probe";
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

int runAsNobody(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<const char*> argv{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", kProbe};
    for (const auto& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    execv("/usr/bin/setpriv", const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void chownTree(const std::string& path) { ASSERT_EQ(lchown(path.c_str(), kNobody, kNogroup), 0) << path; }

class UnwritableUnitFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the files to nobody";
    chmod(dir_.path().c_str(), 0755);
    for (const char* folder : {"home", "config", "config/korvane", "runtime", "runtime/systemd", "state"}) {
      test::makeFolder(dir_ / folder);
      chownTree(dir_ / folder);
    }
    // The folder of the units is the user's, but not writable by them (a read-only mount, a root-owned
    // folder left by a system tool): the units written before stay as they were.
    test::makeFolder(unitFolder_);
    test::writeFile(unitFolder_ + "/org.korvane.Korvane.freshclam.timer", "an old timer\n");
    chmod(unitFolder_.c_str(), 0755);
    test::makeFolder(dir_ / "install");
    test::writeFile(dir_ / "install/tickrun", "#!/bin/sh\nexit 0\n", 0755);
    // The stand-ins log into their own folder, as nobody.
    for (const char* name : {"", "/systemctl", "/crontab", "/manager.state"})
      chownTree(dir_ / ("tools" + std::string(name)));

    prefs::UserDefaults defaults(identifiers::kApp, prefs::DomainStore::atFolder(dir_ / "config/korvane"));
    defaults.set(keys::kScheduledUpdateDays, plist::Value(3));
    defaults.set(keys::kScheduleUpdateTime, test::localDate(23, 5));
    ASSERT_FALSE(defaults.synchronize().has_value());
    chownTree(dir_ / "config/korvane/org.korvane.Korvane.plist");
    stored_ = test::readFile(dir_ / "config/korvane/org.korvane.Korvane.plist");
  }

  test::TempDir dir_;
  test::ScopedEnv home_{"HOME", dir_ / "home"};
  test::ScopedEnv config_{"XDG_CONFIG_HOME", dir_ / "config"};
  test::ScopedEnv state_{"XDG_STATE_HOME", dir_ / "state"};
  test::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_ / "runtime"};
  test::ScopedEnv capture_{"KORVANE_SYSLOG_CAPTURE", dir_ / "state/syslog"};
  test::ScopedTimeZone zone_{"UTC0"};
  test::StandInTools tools_{dir_ / "tools"};
  std::string unitFolder_ = dir_ / "units";
  std::string stored_;
};

}  // namespace

TEST_F(UnwritableUnitFolderTest, NothingHalfWrittenIsLeftAndTheOldJobStaysLoaded) {
  ASSERT_EQ(runAsNobody({unitFolder_, dir_ / "install/tickrun", dir_ / "state/korvane"}), 0);
  const std::string log = test::exists(dir_ / "state/syslog") ? test::readFile(dir_ / "state/syslog") : "";
  EXPECT_NE(log.find("The update schedule is left as it was: cannot"), std::string::npos) << log;
  EXPECT_EQ(test::readFile(unitFolder_ + "/org.korvane.Korvane.freshclam.timer"), "an old timer\n");
  EXPECT_FALSE(test::exists(unitFolder_ + "/org.korvane.Korvane.freshclam.service"));
  // Only the manager was asked about; the old timer was neither unloaded nor reloaded.
  EXPECT_EQ(tools_.systemctlCalls(), (std::vector<std::string>{"2|--user|is-system-running"}));
  EXPECT_EQ(test::readFile(dir_ / "config/korvane/org.korvane.Korvane.plist"), stored_);
}
