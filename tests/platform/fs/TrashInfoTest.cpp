/*
 * Feeds trash info texts to the parser and compares the path it gives, or its refusal, with a
 * table, then writes and rereads one record with an awkward path. Both required fields must stand
 * in the right group, and a NUL byte anywhere refuses the whole text.
 */
#include "platform/fs/TrashInfo.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace std::string_literals;
using korvane::fs::TrashInfo;

TEST(TrashInfo, ReadsTheFieldsOfItsGroupOnly) {
  struct Case {
    const char* what;
    std::string contents;
    std::optional<std::string> path;  // none: refused
  };
  // The s suffix on the NUL rows keeps the bytes after the NUL; a plain literal would be cut there
  // on its way into std::string, and the row would test a shorter text.
  const Case cases[] = {
      {"plain", "[Trash Info]\nPath=/home/u/a%20b\nDeletionDate=2026-12-20T10:00:00\n", "/home/u/a b"},
      {"relative, no final line break", "[Trash Info]\nPath=x/y\nDeletionDate=2026-12-20T10:00:00", "x/y"},
      {"first value of a field wins", "[Trash Info]\nPath=/a\nPath=/b\nDeletionDate=d\n", "/a"},
      {"fields of another group ignored", "[Other]\nPath=/evil\n[Trash Info]\nPath=/a\nDeletionDate=d\n", "/a"},
      {"missing date", "[Trash Info]\nPath=/a\n", std::nullopt},
      {"missing path", "[Trash Info]\nDeletionDate=d\n", std::nullopt},
      {"no group", "Path=/a\nDeletionDate=d\n", std::nullopt},
      {"broken escape", "[Trash Info]\nPath=/a%zz\nDeletionDate=d\n", std::nullopt},
      {"encoded NUL", "[Trash Info]\nPath=/a%00/b\nDeletionDate=d\n", std::nullopt},
      {"raw NUL in the path", "[Trash Info]\nPath=/a\0/b\nDeletionDate=d\n"s, std::nullopt},
      {"raw NUL in the date", "[Trash Info]\nPath=/a\nDeletionDate=d\0x\n"s, std::nullopt},
      {"raw NUL elsewhere", "[Trash Info]\nPath=/a\nDeletionDate=d\n\0"s, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto info = TrashInfo::parse(c.contents);
    ASSERT_EQ(info.has_value(), c.path.has_value()) << c.what;
    if (info) {
      EXPECT_EQ(info->path, *c.path) << c.what;
    }
  }
}

TEST(TrashInfo, OddNamesSurviveTheRoundTrip) {
  // A raw line break would end the Path line early and a raw percent sign would start an escape,
  // so the round trip works only if serialize encodes both.
  const TrashInfo written{"/home/u/line\nbreak:\xff-\x01%", "2026-12-20T10:00:00"};
  const auto read = TrashInfo::parse(written.serialize());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->path, written.path);
  EXPECT_EQ(read->deletionDate, written.deletionDate);
}
