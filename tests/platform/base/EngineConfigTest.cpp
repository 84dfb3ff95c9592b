#include "platform/base/EngineConfig.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace korvane {
namespace {

TEST(EngineConfig, LocalSocketLines) {
  struct Case {
    const char* text;
    std::optional<std::string> socket;
  };
  const Case cases[] = {
      {"#LocalSocket /tmp/a\nLocalSocket /tmp/b\n", "/tmp/b"},
      {"#LocalSocket /tmp/a\n", "/tmp/a"},                      // a commented line counts like any other
      {"LocalSocket /tmp/b\n#LocalSocket /tmp/a\n", "/tmp/a"},  // the last line wins
      {"LocalSocket /a\n", "/a"},                               // 14 characters
      {"LocalSocket \n", std::nullopt},                         // too short to count
      {"LocalSocket /tmp/x  \r\n", "/tmp/x  \r"},               // nothing is trimmed
      {"LocalSocket /a LocalSocket /b\n", "/a "},               // up to the next occurrence
      {"LocalSocketGroup clamav\nLocalSocketMode 660\n", std::nullopt},
      {"TCPSocket 3310\nFoo bar\n", std::nullopt},
      {"", std::nullopt},
      {"LocalSocket /no/newline/at/end", "/no/newline/at/end"},
      {"LocalSocket /run/user/1000/korvane/caf\xc3\xa9.sock\n", "/run/user/1000/korvane/caf\xc3\xa9.sock"},
  };
  for (const auto& item : cases) EXPECT_EQ(engineconfig::localSocket(item.text), item.socket) << item.text;
}

TEST(EngineConfig, SettingsAsTheEngineReadsThem) {
  struct Case {
    const char* text;
    std::optional<std::string> pidFile;
  };
  const Case cases[] = {
      {"PidFile /run/a.pid\n", "/run/a.pid"},
      {"  PidFile \t /run/a.pid \r\n", "/run/a.pid"},  // blanks around the value trimmed
      {"PidFile /a\nPidFile /b\n", "/b"},               // the last one counts
      {"PidFile /a\n# PidFile /b\n", "/a"},             // a comment does not
      {"PidFileX /a\n", std::nullopt},
      {"PidFile\n", std::nullopt},
      {"PidFile   \n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& item : cases) EXPECT_EQ(engineconfig::setting(item.text, "PidFile"), item.pidFile) << item.text;
}

TEST(EngineConfig, SettingLinesAreCarriedOverTrimmedAndInOrder) {
  const std::string text =
      "DatabaseMirror db.local\n"
      "#PrivateMirror commented\n"
      "  DNSDatabaseInfo no \r\n"
      "DatabaseMirrorX not this\n"
      "Checks 12\n"
      "PrivateMirror mirror.local";
  EXPECT_EQ(engineconfig::settingLines(text, {"DatabaseMirror", "PrivateMirror", "DNSDatabaseInfo"}),
            (std::vector<std::string>{"DatabaseMirror db.local", "DNSDatabaseInfo no", "PrivateMirror mirror.local"}));
}

// Only regular files are read, and a FIFO in a configuration's place is
// refused at once instead of waiting for a writer that never comes.
TEST(EngineConfig, OnlyRegularFilesAreRead) {
  test::TempDir dir;
  test::writeFile(dir / "clamd.conf", "LocalSocket /run/x.sock\n");
  ASSERT_EQ(mkfifo((dir / "fifo.conf").c_str(), 0600), 0);
  test::makeFolder(dir / "folder.conf");
  test::writeFile(dir / "huge.conf", std::string((1 << 20) + 1, '#'));
  EXPECT_EQ(engineconfig::readFile(dir / "clamd.conf"), "LocalSocket /run/x.sock\n");
  for (const char* name : {"fifo.conf", "folder.conf", "huge.conf", "missing.conf"})
    EXPECT_EQ(engineconfig::readFile(dir / name), std::nullopt) << name;
}

}  // namespace
}  // namespace korvane
