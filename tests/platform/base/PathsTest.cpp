/*
 * Checks where the program puts its folders, as decided by HOME, the XDG variables and the user's
 * account record. Each test sets the variables through ScopedEnv, so a value lasts only for its
 * scope and the cases do not leak into each other.
 */
#include "platform/base/Paths.h"

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvane;

TEST(Paths, XdgVariablesMustBeAbsolute) {
  const std::string home = paths::homeFolder();
  {
    test::ScopedEnv config("XDG_CONFIG_HOME", std::string("/somewhere/config"));
    // A relative value counts as unset, so the logs folder falls back to the default below home.
    test::ScopedEnv state("XDG_STATE_HOME", std::string("relative/state"));
    EXPECT_EQ(paths::preferencesFolder(), "/somewhere/config/korvane");
    EXPECT_EQ(paths::logsFolder(), home + "/.local/state/korvane");
  }
  test::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(paths::perUserEnginePrefix(), home + "/.local/share/korvane/engine");
}

TEST(Paths, TildeExpansionAndAbbreviation) {
  const std::string home = paths::homeFolder();
  EXPECT_EQ(paths::expandTilde("~"), home);
  EXPECT_EQ(paths::expandTilde("~/Documents"), home + "/Documents");
  // Another user's "~other" is left as typed, and so is a tilde that is not at the front.
  EXPECT_EQ(paths::expandTilde("~other/x"), "~other/x");
  EXPECT_EQ(paths::expandTilde("/abs/~"), "/abs/~");
  EXPECT_EQ(paths::abbreviateWithTilde(home + "/Desktop"), "~/Desktop");
  EXPECT_EQ(paths::abbreviateWithTilde(home), "~");
  // Home must match up to a slash or the end: with "/home/u" as home, "/home/ux/Desktop" shares
  // the letters but lies outside it.
  EXPECT_EQ(paths::abbreviateWithTilde(home + "x/Desktop"), home + "x/Desktop");
}

TEST(Paths, PrivateTempFolderIsOursAlone) {
  test::TempDir dir;
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
  const std::string folder = paths::privateTempFolder();
  ASSERT_EQ(folder, dir / "korvane");
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A folder of that name that others can enter is refused, not reused.
  chmod(folder.c_str(), 0755);
  // Any answer will do as long as it does not lie under the folder whose mode is now 0755.
  EXPECT_EQ(paths::privateTempFolder().find(dir / "korvane"), std::string::npos);
}

TEST(Paths, HomeFollowsAnAbsoluteHomeVariable) {
  const passwd* record = getpwuid(getuid());
  ASSERT_NE(record, nullptr);
  // Copied at once, because getpwuid may reuse its buffer on a later call.
  const std::string recorded = record->pw_dir;
  struct Case {
    std::optional<std::string> home;
    std::string expected;
  };
  // Trailing slashes go, so "/srv/x//" gives "/srv/x", but a lone "/" stays. Relative, empty and
  // unset values give the account's recorded folder.
  for (const Case& c : {Case{std::string("/srv/elsewhere"), "/srv/elsewhere"}, Case{std::string("/srv/x//"), "/srv/x"},
                        Case{std::string("/"), "/"}, Case{std::string("relative/home"), recorded},
                        Case{std::string(""), recorded}, Case{std::nullopt, recorded}}) {
    test::ScopedEnv home("HOME", c.home);
    test::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(paths::homeFolder(), c.expected) << c.home.value_or("(unset)");
    // A home of "/" adds nothing in front, giving "/Documents" and not "//Documents".
    EXPECT_EQ(paths::expandTilde("~/Documents"), (c.expected == "/" ? "" : c.expected) + "/Documents");
    EXPECT_EQ(paths::preferencesFolder(), (c.expected == "/" ? "" : c.expected) + "/.config/korvane");
  }
}
