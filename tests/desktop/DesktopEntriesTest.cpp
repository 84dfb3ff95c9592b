/*
 * Checks desktop entries at three stages: rewriting their Exec lines, the templates as shipped,
 * and their installation for one user, autostart included. The fixture points the XDG variables at
 * temporary folders and puts recording scripts first on PATH, so an installation runs for real but
 * stays inside the test. Results are read back from disk, and the installed files also go through
 * desktop-file-validate. Whether installing is offered depends on what lies in those folders, on
 * the searched data folders and on an earlier refusal, so the tests vary these one at a time.
 */
#include "desktop/AutostartEntry.h"
#include "desktop/DesktopEntryText.h"
#include "desktop/DesktopIntegration.h"
#include "tests/support/ScriptedAlerts.h"

#include "platform/base/Resources.h"
#include "platform/prefs/UserDefaults.h"
#include "tests/desktop/FakeCommands.h"
#include "tests/support/QtEventLoop.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves it to the program to declare this; validates passes it on so that the child
// inherits the environment.
extern char** environ;

using namespace korvane;
using desktop::DesktopEntryText;
using desktop::DesktopIntegration;

namespace {

const std::string kTemplates = std::string(KORVANE_TEST_BUILD_DIR) + "/share/korvane/applications";

// Returns the raw value of the first Exec line, with quotes and escapes still in place, or nullopt
// if there is none.
std::optional<std::string> execLineOf(const std::string& entry) {
  // The leading newline keeps keys such as TryExec from matching; it also means an Exec on the
  // very first line is not found.
  auto at = entry.find("\nExec=");
  if (at == std::string::npos) return std::nullopt;
  // The 6 is the length of "\nExec=". With the match at 3 and the next newline at 11, this takes
  // 11 - 3 - 6 = 2 characters from position 9. Without a closing newline the count is huge and
  // substr stops at the end of the text.
  return entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
}

// desktop-file-validate's verdict on an entry (hints and warnings pass; its
// messages go to the test's output).
bool validates(const std::string& entry) {
  // Here entry is a file path, not the text of an entry. The list must end with a null pointer,
  // and the casts are needed because posix_spawnp takes non-const strings.
  std::vector<char*> argv{const_cast<char*>("desktop-file-validate"), const_cast<char*>(entry.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "desktop-file-validate (package desktop-file-utils) cannot be started";
    return false;
  }
  int status = 0;
  // A signal can interrupt the wait; trying again makes sure status is filled in before it is
  // read.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A validator killed by a signal counts as a rejection too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(DesktopEntryText, ExecArgumentsAreQuotedThenEscaped) {
  struct Case {
    std::string argument;
    std::optional<std::string> written;
  };
  // Two layers add up. Quoting puts a backslash before a quote, backtick, dollar or backslash,
  // then escaping doubles every backslash: "$" ends up behind two, and a single backslash becomes
  // four. A percent sign is doubled without needing quotes. Invalid UTF-8, a newline and an empty
  // argument are refused with nullopt.
  const Case cases[] = {
      {"/usr/bin/korvane", "/usr/bin/korvane"},
      {"/opt/My Apps/korvane", "\"/opt/My Apps/korvane\""},
      {"/opt/100%/korvane", "/opt/100%%/korvane"},
      {"/a$b/\"q\"/c`d", "\"/a\\\\$b/\\\\\"q\\\\\"/c\\\\`d\""},
      {"/back\\slash", "\"/back\\\\\\\\slash\""},
      {"/bad\xFF", std::nullopt},
      {"/line\nbreak", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DesktopEntryText::execArgument(c.argument), c.written) << c.argument;
    // Reading the program back must undo both layers and give the original argument.
    if (c.written) {
      std::string entry = "[Desktop Entry]\nExec=" + *c.written + " %U\n";
      EXPECT_EQ(DesktopEntryText::firstExecProgram(entry), c.argument);
    }
  }
}

TEST(DesktopEntryText, EveryExecLineGetsTheAbsoluteProgram) {
  const std::string entry = "[Desktop Entry]\nExec=korvane %U\nName=K\n\n[Desktop Action Scan]\nExec=korvane %U\n";
  // Both groups must change, the main one and the action, while %U stays outside the quotes that
  // the space in the path calls for.
  auto written = DesktopEntryText::withExecutable(entry, "/home/u/Korvane Build/bin/korvane");
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written,
            "[Desktop Entry]\nExec=\"/home/u/Korvane Build/bin/korvane\" %U\nName=K\n\n[Desktop Action Scan]\n"
            "Exec=\"/home/u/Korvane Build/bin/korvane\" %U\n");
  EXPECT_FALSE(DesktopEntryText::withExecutable(entry, "relative/korvane").has_value());
}

TEST(DesktopEntries, ShippedEntriesDeclareWhatTheDesktopNeeds) {
  auto main = resources::read("applications/org.korvane.Korvane.desktop");
  ASSERT_TRUE(main.has_value());
  EXPECT_NE(main->find("MimeType=x-scheme-handler/korvane;inode/directory;application/octet-stream;"),
            std::string::npos);
  EXPECT_NE(main->find("Name=Scan with Korvane"), std::string::npos);
  // The template names the bare program; installing replaces it with an absolute path.
  EXPECT_EQ(execLineOf(*main), "korvane %U");
  for (const auto& program : DesktopIntegration::programs()) {
    auto entry = resources::read(std::string("applications/") + program.entryFile);
    ASSERT_TRUE(entry.has_value()) << program.entryFile;
    EXPECT_EQ(DesktopEntryText::firstExecProgram(*entry), program.executable);
    EXPECT_NE(entry->find("Type=Application"), std::string::npos);
  }
}

TEST(DesktopEntries, ShippedEntriesPassTheValidator) {
  for (const auto& program : DesktopIntegration::programs()) {
    EXPECT_TRUE(validates(kTemplates + "/" + program.entryFile)) << program.entryFile;
  }
}

// temp is declared first because the variables below are built from its path, and members are
// destroyed in reverse, so the folder outlives them.
class DesktopIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override { test::qtApp(); }
  test::TempDir temp;
  test::ScopedEnv data{"XDG_DATA_HOME", temp / "data"};
  test::ScopedEnv config{"XDG_CONFIG_HOME", temp / "config"};
  test::ScopedEnv dataDirs{"XDG_DATA_DIRS", std::string("/usr/share")};
  test::FakeCommands commands;
  // The space in the folder name forces quoting in each Exec line written from it.
  std::string programs() const { return temp.path() + "/unpacked korvane/bin"; }
};

TEST_F(DesktopIntegrationTest, InstallWritesAbsoluteEntriesAndRegistersTheScheme) {
  commands.add("xdg-mime");
  DesktopIntegration integration(programs(), kTemplates);
  EXPECT_TRUE(integration.shouldOffer(false));
  // The outer optional stays empty until the callback runs; the inner one is empty on success and
  // holds the message on failure.
  std::optional<std::optional<std::string>> outcome;
  integration.installForUser([&](const std::optional<std::string>& error) { outcome = error; });
  ASSERT_TRUE(test::spinUntil([&] { return outcome.has_value(); }));
  EXPECT_FALSE(outcome->has_value()) << **outcome;

  const std::string entry = test::readFile(temp / "data/applications/org.korvane.Korvane.desktop");
  EXPECT_EQ(execLineOf(entry), "\"" + programs() + "/korvane\" %U");
  // Searching from the action's heading onwards proves that its own Exec line was rewritten, not
  // just the first one.
  EXPECT_NE(entry.find("Exec=\"" + programs() + "/korvane\" %U\n", entry.find("[Desktop Action Scan]")),
            std::string::npos);
  EXPECT_EQ(DesktopEntryText::firstExecProgram(
                test::readFile(temp / "data/applications/org.korvane.Korvane.Korvane-Sentry.desktop")),
            programs() + "/korvane-sentry");
  for (const auto& program : DesktopIntegration::programs()) {
    EXPECT_TRUE(validates(temp / "data/applications/" + program.entryFile)) << program.entryFile;
  }
  auto calls = commands.calls();
  // One call in all: the scheme is the only thing registered through xdg-mime.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-mime", "default", "org.korvane.Korvane.desktop",
                                                "x-scheme-handler/korvane"}));
  EXPECT_TRUE(integration.isInstalledForUser());
  EXPECT_FALSE(integration.shouldOffer(false));
  // Entries pointing at another copy of the suite do not count as ours.
  EXPECT_TRUE(DesktopIntegration(temp / "elsewhere/bin", kTemplates).shouldOffer(false));
}

TEST_F(DesktopIntegrationTest, FailedSchemeRegistrationIsReported) {
  // The script exits with 3, and that number has to turn up in the reported error.
  commands.add("xdg-mime", 3);
  DesktopIntegration integration(programs(), kTemplates);
  std::optional<std::optional<std::string>> outcome;
  integration.installForUser([&](const std::optional<std::string>& error) { outcome = error; });
  ASSERT_TRUE(test::spinUntil([&] { return outcome.has_value(); }));
  ASSERT_TRUE(outcome->has_value());
  EXPECT_NE((*outcome)->find("exit status 3"), std::string::npos);
}

TEST_F(DesktopIntegrationTest, OfferIsMadeOnlyFromAnUninstalledCopy) {
  // An installation in a prefix the desktop searches.
  const std::string prefix = temp / "prefix";
  test::makeFolder(prefix);
  test::makeFolder(prefix + "/bin");
  test::makeFolder(prefix + "/share");
  test::makeFolder(prefix + "/share/applications");
  test::writeFile(prefix + "/share/applications/org.korvane.Korvane.desktop", "[Desktop Entry]\n");
  {
    // Lasts for this block only, so the check after it runs with the fixture's search path again.
    // The trailing slash must not keep the folder from being recognised.
    test::ScopedEnv searched("XDG_DATA_DIRS", "/usr/share:" + prefix + "/share/");
    EXPECT_FALSE(DesktopIntegration(prefix + "/bin", kTemplates).shouldOffer(false));
  }
  EXPECT_TRUE(DesktopIntegration(prefix + "/bin", kTemplates).shouldOffer(false));  // not searched: offer
  EXPECT_FALSE(DesktopIntegration(programs(), kTemplates).shouldOffer(true));       // declined for good
}

TEST_F(DesktopIntegrationTest, NeverAgainIsStoredAndAnswered) {
  // Recording the command lets the test prove at the end that no answer led to a registration.
  commands.add("xdg-mime");
  auto defaults = std::make_shared<prefs::UserDefaults>("org.korvane.Korvane",
                                                        prefs::DomainStore::atFolder(temp / "prefs"));
  DesktopIntegration integration(programs(), kTemplates);
  test::ScriptedAlerts alerts;
  alerts.answerNext(0);   // not now
  alerts.escapeNext();    // not now either
  alerts.answerNext(-1);  // never
  integration.offerOnce(alerts, *defaults);
  integration.offerOnce(alerts, *defaults);
  integration.offerOnce(alerts, *defaults);
  integration.offerOnce(alerts, *defaults);  // asks no more
  EXPECT_EQ(alerts.shown().size(), 3u);
  EXPECT_FALSE(alerts.shown()[0].title.empty());
  // A second object on the same folder shows that the refusal reached the disk and not just the
  // first object's memory.
  prefs::UserDefaults reread("org.korvane.Korvane", prefs::DomainStore::atFolder(temp / "prefs"));
  auto stored = reread.object(DesktopIntegration::kDontOfferKey);
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->boolValue());
  EXPECT_TRUE(commands.calls().empty());
  EXPECT_FALSE(test::exists(temp / "data/applications"));
}

TEST_F(DesktopIntegrationTest, AutostartEntryIsWrittenAndRemoved) {
  EXPECT_FALSE(desktop::AutostartEntry::installedExecutable().has_value());
  // install returns an error message, so nullopt means success.
  ASSERT_EQ(desktop::AutostartEntry::install(programs() + "/korvane-sentry", kTemplates), std::nullopt);
  EXPECT_EQ(desktop::AutostartEntry::path(), temp / "config/autostart/org.korvane.Korvane.Korvane-Sentry.desktop");
  const std::string text = test::readFile(desktop::AutostartEntry::path());
  EXPECT_NE(text.find("Name=Korvane Sentry\n"), std::string::npos);
  EXPECT_NE(text.find("X-GNOME-Autostart-enabled=true\n"), std::string::npos);
  EXPECT_EQ(desktop::AutostartEntry::installedExecutable(), programs() + "/korvane-sentry");
  EXPECT_TRUE(validates(desktop::AutostartEntry::path()));
  // The \xFF byte makes the path invalid UTF-8, which an Exec line cannot hold, so this must fail
  // before the existing entry is touched.
  EXPECT_TRUE(desktop::AutostartEntry::install(temp / "bad\xFF/korvane-sentry", kTemplates).has_value());
  EXPECT_EQ(desktop::AutostartEntry::installedExecutable(), programs() + "/korvane-sentry");  // left as it was
  EXPECT_TRUE(desktop::AutostartEntry::remove());
  EXPECT_FALSE(test::exists(desktop::AutostartEntry::path()));
  EXPECT_TRUE(desktop::AutostartEntry::remove());  // nothing left to remove is fine
}
